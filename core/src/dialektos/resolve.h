// Finding definitions and glossai by file name, and resolving a dialektos by
// id through them, with the embedded standard set as the fallback.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "dialektos/definition.h"
#include "dialektos/model.h"
#include "dialektos/std_catalogue.h"

namespace velra {

// Where definitions and glossai are looked up by file name.
class SourceProvider {
 public:
  virtual ~SourceProvider() = default;
  // The file's text, or nothing when there is no such file; throws on a file
  // that exists but cannot be used.
  virtual std::optional<std::string> read(std::string_view name) const = 0;
  // Every name offered, in ascending byte order.
  virtual std::vector<std::string> list() const = 0;
  // Whether `read` of the name would give a text or fail, rather than give
  // nothing: a file that may replace a standard definition.
  virtual bool has(std::string_view name) const;
  // The names of `list` that begin with `prefix`, in the same order.
  virtual std::vector<std::string> list_with_prefix(std::string_view prefix) const;
};

// Named texts held in memory.
class MapSources final : public SourceProvider {
 public:
  MapSources() = default;
  explicit MapSources(std::map<std::string, std::string> files) : files_(std::move(files)) {}
  std::optional<std::string> read(std::string_view name) const override;
  std::vector<std::string> list() const override;
  std::vector<std::string> list_with_prefix(std::string_view prefix) const override;
  bool has(std::string_view name) const override;

 private:
  std::map<std::string, std::string> files_;
};

// The regular files of one directory; names never reach outside it.
class DirSources final : public SourceProvider {
 public:
  explicit DirSources(std::string dir) : dir_(std::move(dir)) {}
  std::optional<std::string> read(std::string_view name) const override;
  std::vector<std::string> list() const override { return list_with_prefix({}); }
  std::vector<std::string> list_with_prefix(std::string_view prefix) const override;
  bool has(std::string_view name) const override;

 private:
  bool names_file(std::string_view name) const;
  std::string dir_;
};

// `read`, with a text normalized to NFC.
std::optional<std::string> read_source(const SourceProvider& provider, std::string_view name);

std::optional<std::string_view> find_std_dialektos(std::string_view id);

// A standard dialektos as it reads with no local file: parsed once per
// process, then shared, read-only, by every call and thread. Nothing for an
// id that is not standard.
const Dialektos* std_dialektos(std::string_view id);
// The canonical text of a resolved dialektos; a shared standard one's is
// made once and kept with it.
std::string serialize_resolved(const Dialektos& d);

Dialektos resolve_dialektos(const SourceProvider& provider, std::string_view id, ResolutionStack& stack);
void resolve_dialektos_into(const SourceProvider& provider, std::string_view id, ResolutionStack& stack,
                            Dialektos& out);
// The same, handing out the shared standard dialektos where the provider
// replaces neither it nor anything it imports; else `storage`, filled.
const Dialektos& resolve_dialektos_ref(const SourceProvider& provider, std::string_view id, ResolutionStack& stack,
                                       Dialektos& storage);
// Reads a definition to its end, resolving each import it names (and theirs)
// on the way; `stack` holds the ids being read around it.
void resolve_imports(DefinitionReading& root, const SourceProvider& provider, ResolutionStack& stack);
Dialektos resolve_dialektos_with(const SourceProvider& provider, std::string_view id);
Dialektos resolve_dialektos_in_dir(std::string_view dir, std::string_view id);

// The dialektoi one call reads from one directory: each id is resolved the
// first time it is asked for and handed on after that. Nothing outlives the
// call that owns it but the shared standard dialektoi it may hand out.
class CallDialektoi {
 public:
  explicit CallDialektoi(std::string dir) : dir_(std::move(dir)) {}
  const Dialektos& get(std::string_view id);

 private:
  struct Resolved {
    const Dialektos* dialektos = nullptr;
    std::unique_ptr<Dialektos> own;  // none when shared
  };
  std::string dir_;
  std::map<std::string, Resolved, std::less<>> resolved_;
};

// A definition text given directly: its id is the file stem of `path`, its
// imports resolve in the directory of `path`.
Dialektos parse_definition_text(std::string_view text, std::string_view path);

// The directory part of a nominal path ("" for a bare file name; "." when
// the path has none at all: empty, or a root).
std::string path_parent_dir(std::string_view path);
// The last component without its final extension ("" when there is none).
std::string path_file_stem(std::string_view path);

}  // namespace velra

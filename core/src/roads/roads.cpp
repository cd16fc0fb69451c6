#include "roads/roads.h"

#include <utility>

#include "dendron/node_pool.h"
#include "dendron/writer.h"
#include "dialektos/resolve.h"
#include "dialektos/serialize.h"
#include "dialektos/std_catalogue.h"
#include "endo/endo.h"
#include "lib/error.h"
#include "lib/unicode.h"
#include "parser/parser.h"
#include "parser/plero.h"
#include "roads/source.h"

namespace velra::roads {

namespace {

// Writes each top-level block as soon as it is read: the tree is never
// held whole.
struct WriteBlocks final : TopBlockSink {
  TopBlockWriter writer;
  Blocks one;  // the block being written

  explicit WriteBlocks(std::string& out) : writer(out) {}

  void begin(const Document& doc, const Dialektos&) override { writer.header(doc); }

  void take(Block& b) override {
    one.push_back(std::move(b));
    write_held();
  }

  // Writes the one block held in `one` and lets it go.
  void write_held() {
    writer.block(one.front());
    one.clear();
  }
};

// Respells and writes each top-level block as soon as it is read. After a
// failure nothing more is respelled or written; it is told once the parse
// is done, so that the parser's errors come first.
struct RespellBlocks final : TopBlockSink {
  WriteBlocks writer;
  const std::optional<std::string>& lang;
  const DialektosResolver& resolve;
  std::unique_ptr<Respeller> respeller;
  bool failed = false;

  RespellBlocks(std::string& out, const std::optional<std::string>& l, const DialektosResolver& r)
      : writer(out), lang(l), resolve(r) {}

  void begin(const Document& doc, const Dialektos& dialektos) override {
    writer.begin(doc, dialektos);
    respeller = std::make_unique<Respeller>(dialektos, lang, resolve);
    failed = !respeller->ready();
  }

  void take(Block& b) override {
    if (failed) return;
    writer.one.push_back(std::move(b));
    if (!respeller->respell(writer.one)) {
      failed = true;
      writer.one.clear();
      return;
    }
    writer.write_held();
  }
};

}  // namespace

std::string check(std::string_view text, std::string_view path) {
  NodePoolScope pool;  // first: every tree of the call dies before it
  CallDialektoi dialektoi(path_parent_dir(path));
  return check_source(text, path, dialektoi) ? "document" : "dialektos";
}

std::string brachy(std::string_view text, std::string_view path) {
  NodePoolScope pool;  // first: every tree of the call dies before it
  CallDialektoi dialektoi(path_parent_dir(path));
  std::string out;
  // Canonical text is about as long as its source.
  out.reserve(text.size() + 64);
  WriteBlocks writer(out);
  ParseOptions options;
  options.outline_entries = false;
  options.sink = &writer;
  parse_document_only(text, path, dialektoi, options);
  return out;
}

std::string plero(std::string_view text, const std::optional<std::string>& lang, std::string_view path) {
  NodePoolScope pool;  // first: every tree of the call dies before it
  CallDialektoi dialektoi(path_parent_dir(path));
  DialektosResolver resolve = [&dialektoi](const std::string& id) { return dialektoi.get(id); };
  std::string out;
  out.reserve(text.size() + 64);
  RespellBlocks respell(out, lang, resolve);
  ParseOptions options;
  options.outline_entries = false;
  options.sink = &respell;
  parse_document_only(text, path, dialektoi, options);
  if (respell.failed) respell.respeller->fail();
  return out;
}

OutlineRecord outline(std::string_view text, std::string_view path) {
  NodePoolScope pool;  // first: every tree of the call dies before it
  CallDialektoi dialektoi(path_parent_dir(path));
  std::string normalized;
  const std::string_view source = uni::nfc_view(text, normalized);
  DialektosResolver resolve = [&dialektoi](const std::string& id) { return dialektoi.get(id); };
  OutlineStream stream(source, resolve);
  ParseOptions options;
  options.sink = &stream;
  options.located_only = true;
  ParsedDocument parsed = load_document(source, path, dialektoi, options);
  return stream.finish(std::move(parsed.outline_entries), std::move(parsed.outline_texts), parsed.dialektos);
}

std::string endo(std::string_view format, std::string_view text, const std::optional<std::string>& scheme) {
  NodePoolScope pool;  // first: every tree of the call dies before it
  const EndoFormat* importer = find_endo_format(format);
  if (importer == nullptr) raise(ErrorKind::Message, "unsupported endo format: " + std::string(format));
  return endo_text(*importer, text, scheme);
}

std::string dialektos(std::string_view id, const std::optional<std::string>& dir,
                      std::optional<std::map<std::string, std::string>> sources) {
  if (dir && sources) raise(ErrorKind::Message, "dir and sources are mutually exclusive");
  if (dir) return serialize_dialektos(resolve_dialektos_in_dir(*dir, id));
  MapSources provider(sources ? std::move(*sources) : std::map<std::string, std::string>{});
  return serialize_dialektos(resolve_dialektos_with(provider, id));
}

std::vector<std::string> std_dialektoi() { return list_std_dialektos_ids(); }

}  // namespace velra::roads

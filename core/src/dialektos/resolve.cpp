#include "dialektos/resolve.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <utility>

#include "dialektos/glossa.h"
#include "dialektos/serialize.h"
#include "dialektos/std_catalogue.h"
#include "lib/limits.h"
#include "lib/unicode.h"

namespace velra {

namespace {

using sv = std::string_view;

std::string join_path(sv dir, sv name) {
  std::string out(dir);
  if (!out.empty() && out.back() != '/') out += '/';
  out.append(name);
  return out;
}

bool is_regular_file(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

[[noreturn]] void unreadable(const std::string& path, int os_error) {
  raise(ErrorKind::UnreadableResource, path + ": " + std::strerror(os_error));
}

// Closes the descriptor on every way out.
struct FileDescriptor {
  int fd;
  ~FileDescriptor() {
    if (fd >= 0) ::close(fd);
  }
};

// Keeps an id on the resolution stack while its definition is read.
struct StackEntry {
  ResolutionStack& stack;
  StackEntry(ResolutionStack& s, sv id) : stack(s) { stack.emplace_back(id); }
  ~StackEntry() { stack.pop_back(); }
  StackEntry(const StackEntry&) = delete;
  StackEntry& operator=(const StackEntry&) = delete;
};

// The components of a '/'-separated path: a leading "." is kept, later "."
// components and empty ones (doubled or trailing separators) are not.
struct PathParts {
  bool root = false;
  std::vector<sv> components;
};

PathParts split_path(sv path) {
  PathParts parts;
  parts.root = !path.empty() && path.front() == '/';
  std::size_t i = 0;
  while (i <= path.size()) {
    std::size_t slash = path.find('/', i);
    if (slash == sv::npos) slash = path.size();
    sv c = path.substr(i, slash - i);
    if (!c.empty() && !(c == "." && (parts.root || !parts.components.empty() || i != 0)))
      parts.components.push_back(c);
    i = slash + 1;
  }
  return parts;
}

void attach_glossai(const SourceProvider& provider, Dialektos& d) {
  const std::string prefix = d.id + ".";
  constexpr sv suffix = ".glossa";
  for (const std::string& name : provider.list_with_prefix(prefix)) {
    // Strictly longer than prefix and suffix together: the language between
    // them is not empty, and "<id>.glossa" (the two overlapping) is no glossa.
    if (name.size() <= prefix.size() + suffix.size()) continue;
    if (sv(name).substr(0, prefix.size()) != prefix) continue;
    if (sv(name).substr(name.size() - suffix.size()) != suffix) continue;
    sv lang = sv(name).substr(prefix.size(), name.size() - prefix.size() - suffix.size());
    if (lang.find('.') != sv::npos) continue;
    std::optional<std::string> text = read_source(provider, name);
    if (!text) continue;
    Glossa glossa = parse_glossa(*text, d, lang);
    d.glossai.insert_or_assign(std::string(lang), std::move(glossa));
  }
}

[[noreturn]] void cycle_error(sv id) {
  raise(ErrorKind::TransclusionCycle, "dialektos inheritance cycle through `" + std::string(id) + "`");
}

// The definition text of an id and the path its errors are located at.
struct Located {
  std::string text;
  std::string path;
  bool standard = false;
};

std::unique_ptr<Located> find_source(const SourceProvider& provider, sv id) {
  auto found = std::make_unique<Located>();
  for (sv extension : {sv(".lektos"), sv(".dia")}) {
    std::string name = std::string(id) + std::string(extension);
    if (std::optional<std::string> text = read_source(provider, name)) {
      found->text = std::move(*text);
      found->path = std::move(name);
      return found;
    }
  }
  std::optional<std::string_view> std_text = find_std_dialektos(id);
  if (!std_text) raise(ErrorKind::UnresolvedDialektos, std::string(id));
  found->text = std::string(*std_text);
  found->path = "std:/" + std::string(id) + ".dia";
  found->standard = true;
  return found;
}

}  // namespace

bool SourceProvider::has(std::string_view name) const {
  // A provider that can only read: a read that fails is a file that would
  // have been tried, and the resolution that tries it fails as it should.
  try {
    return read(name).has_value();
  } catch (...) {
    return true;
  }
}

bool MapSources::has(std::string_view name) const { return files_.count(std::string(name)) != 0; }

std::optional<std::string> MapSources::read(std::string_view name) const {
  auto it = files_.find(std::string(name));
  if (it == files_.end()) return std::nullopt;
  return it->second;
}

std::vector<std::string> SourceProvider::list_with_prefix(std::string_view prefix) const {
  std::vector<std::string> names = list();
  std::erase_if(names, [&](const std::string& n) { return sv(n).substr(0, prefix.size()) != prefix; });
  return names;
}

std::vector<std::string> MapSources::list_with_prefix(std::string_view prefix) const {
  // The keys are sorted: those with the prefix stand together.
  std::vector<std::string> names;
  for (auto it = files_.lower_bound(std::string(prefix));
       it != files_.end() && sv(it->first).substr(0, prefix.size()) == prefix; ++it)
    names.push_back(it->first);
  return names;
}

std::vector<std::string> MapSources::list() const {
  std::vector<std::string> names;
  names.reserve(files_.size());
  for (const auto& entry : files_) names.push_back(entry.first);
  return names;
}

bool DirSources::names_file(std::string_view name) const {
  // A name never leaves the directory; a NUL would cut the path short and
  // name another file than the one asked for.
  return !(name.find('/') != sv::npos || name == "." || name == ".." || name.find('\0') != sv::npos ||
           dir_.find('\0') != std::string::npos);
}

bool DirSources::has(std::string_view name) const {
  return names_file(name) && is_regular_file(join_path(dir_, name));
}

std::optional<std::string> DirSources::read(std::string_view name) const {
  if (!names_file(name)) return std::nullopt;
  std::string path = join_path(dir_, name);
  if (!is_regular_file(path)) return std::nullopt;
  // Non-blocking, so that a file swapped for a FIFO after the check cannot
  // hang the call; regular files ignore the flag.
  FileDescriptor file{::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK)};
  if (file.fd < 0) unreadable(path, errno);
  struct stat st;
  if (::fstat(file.fd, &st) != 0) unreadable(path, errno);
  if (!S_ISREG(st.st_mode)) return std::nullopt;
  check_text_size(static_cast<std::size_t>(st.st_size));
  // Read into the text itself: a large buffer on the stack would not fit a
  // thread with a small stack, and documents resolve dialektoi deep inside
  // nested blocks.
  const std::size_t expected = static_cast<std::size_t>(st.st_size);
  std::string bytes;
  bytes.reserve(expected);
  bool grew = false;  // the file is longer than it was found to be
  while (true) {
    const std::size_t have = bytes.size();
    ssize_t got = 0;
    if (have < expected || grew) {
      const std::size_t chunk = have < expected ? expected - have : 65536;
      bytes.resize(have + chunk);
      got = ::read(file.fd, bytes.data() + have, chunk);
      bytes.resize(have + static_cast<std::size_t>(got < 0 ? 0 : got));
    } else {
      // At the size found, one byte read aside tells whether there is more,
      // so that the text is not grown past its size to find out.
      char probe = 0;
      got = ::read(file.fd, &probe, 1);
      if (got == 1) {
        bytes.push_back(probe);
        grew = true;
      }
    }
    if (got < 0) {
      if (errno == EINTR) continue;
      unreadable(path, errno);
    }
    if (got == 0) break;
    check_text_size(bytes.size());
  }
  if (!uni::is_valid_utf8(bytes)) raise(make_error(ErrorKind::InvalidUtf8));
  return bytes;
}

std::vector<std::string> DirSources::list_with_prefix(std::string_view prefix) const {
  std::vector<std::string> names;
  if (dir_.find('\0') != std::string::npos) return names;
  DIR* handle = ::opendir(dir_.empty() ? "." : dir_.c_str());
  if (handle == nullptr) return names;
  while (const dirent* entry = ::readdir(handle)) {
    sv name = entry->d_name;
    if (name == "." || name == ".." || name.substr(0, prefix.size()) != prefix) continue;
    if (!uni::is_valid_utf8(name)) continue;
    if (!is_regular_file(join_path(dir_, name))) continue;
    names.emplace_back(name);
  }
  ::closedir(handle);
  std::sort(names.begin(), names.end());
  return names;
}

std::optional<std::string> read_source(const SourceProvider& provider, std::string_view name) {
  std::optional<std::string> text = provider.read(name);
  if (text && !uni::is_nfc(*text)) *text = uni::to_nfc(*text);
  return text;
}

std::optional<std::string_view> find_std_dialektos(std::string_view id) { return find_std_dialektos_text(id); }

Dialektos resolve_dialektos(const SourceProvider& provider, std::string_view id, ResolutionStack& stack) {
  Dialektos out;
  resolve_dialektos_into(provider, id, stack, out);
  return out;
}

namespace {

// The definition of an id, found after the checks that come before reading
// it: no cycle through the ids being read, and no chain too long.
std::unique_ptr<Located> open_definition(const SourceProvider& provider, sv id, const ResolutionStack& stack) {
  if (std::find(stack.begin(), stack.end(), id) != stack.end()) cycle_error(id);
  if (stack.size() >= kMaxNestingDepth) raise_too_deep("dialektos imports");
  return find_source(provider, id);
}

}  // namespace

namespace {

void resolve_afresh(const SourceProvider& provider, sv id, ResolutionStack& stack, Dialektos& out) {
  std::unique_ptr<Located> source = open_definition(provider, id, stack);
  {
    StackEntry entry(stack, id);
    parse_definition_into(source->text, source->path, id, provider, stack, out);
  }
  if (!source->standard) attach_glossai(provider, out);
}

// A standard dialektos as parsed once, with what it imports.
struct SharedStandard {
  Dialektos dialektos;
  std::vector<std::string> closure;  // its id and every id it imports, transitively
  std::size_t height = 1;            // the longest chain of imports from it, itself included
};

const SharedStandard* shared_standard_of(sv id);

// Never freed: the shared dialektoi last as long as the process, so no call
// can outlive one.
const SharedStandard* build_shared(sv id) {
  try {
    auto shared = std::make_unique<SharedStandard>();
    MapSources none;
    ResolutionStack stack;
    resolve_afresh(none, id, stack, shared->dialektos);
    shared->closure.emplace_back(id);
    for (const Import& import : shared->dialektos.imports) {
      const SharedStandard* inner = shared_standard_of(import.id);
      if (inner == nullptr) return nullptr;
      shared->height = std::max(shared->height, inner->height + 1);
      for (const std::string& c : inner->closure)
        if (std::find(shared->closure.begin(), shared->closure.end(), c) == shared->closure.end())
          shared->closure.push_back(c);
    }
    build_indexes(shared->dialektos);
    return shared.release();
  } catch (...) {
    // Resolved afresh every time instead: slower, never different.
    return nullptr;
  }
}

struct SharedSlot {
  std::once_flag once;
  // Atomic, as any resolution may look at a slot another thread is filling.
  std::atomic<const SharedStandard*> shared{nullptr};
  std::once_flag serialized_once;
  std::string serialized;
};
SharedSlot shared_slots[kStdDialektosCount];

const SharedStandard* shared_standard_of(sv id) {
  std::optional<std::size_t> at = std_dialektos_index(id);
  if (!at) return nullptr;
  SharedSlot& slot = shared_slots[*at];
  std::call_once(slot.once, [&] { slot.shared.store(build_shared(id), std::memory_order_release); });
  return slot.shared.load(std::memory_order_acquire);
}

// The shared form of `id` where reading it afresh would give the same: the
// provider replaces neither it nor any id it imports, and none of these is
// being read (a cycle, or a chain too long, is left to the reading to find).
const Dialektos* usable_shared(const SourceProvider& provider, sv id, const ResolutionStack& stack) {
  const SharedStandard* shared = shared_standard_of(id);
  if (shared == nullptr || stack.size() + shared->height > kMaxNestingDepth) return nullptr;
  std::string name;
  for (const std::string& c : shared->closure) {
    if (std::find(stack.begin(), stack.end(), c) != stack.end()) return nullptr;
    for (sv extension : {sv(".lektos"), sv(".dia")}) {
      name.assign(c).append(extension);
      if (provider.has(name)) return nullptr;
    }
  }
  return &shared->dialektos;
}

}  // namespace

const Dialektos* std_dialektos(std::string_view id) {
  const SharedStandard* shared = shared_standard_of(id);
  return shared != nullptr ? &shared->dialektos : nullptr;
}

std::string serialize_resolved(const Dialektos& d) {
  if (std::optional<std::size_t> at = std_dialektos_index(d.id)) {
    SharedSlot& slot = shared_slots[*at];
    const SharedStandard* shared = slot.shared.load(std::memory_order_acquire);
    if (shared != nullptr && &shared->dialektos == &d) {
      std::call_once(slot.serialized_once, [&] { slot.serialized = serialize_dialektos(d); });
      return slot.serialized;
    }
  }
  return serialize_dialektos(d);
}

void resolve_dialektos_into(const SourceProvider& provider, std::string_view id, ResolutionStack& stack,
                            Dialektos& out) {
  if (const Dialektos* shared = usable_shared(provider, id, stack)) {
    out = *shared;
    return;
  }
  resolve_afresh(provider, id, stack, out);
}

const Dialektos& resolve_dialektos_ref(const SourceProvider& provider, std::string_view id, ResolutionStack& stack,
                                       Dialektos& storage) {
  if (const Dialektos* shared = usable_shared(provider, id, stack)) return *shared;
  resolve_afresh(provider, id, stack, storage);
  return storage;
}

void resolve_imports(DefinitionReading& root, const SourceProvider& provider, ResolutionStack& stack) {
  // An import being read: its definition, the dialektos it fills and where
  // the reading stands.
  struct Link {
    std::unique_ptr<Located> source;
    std::unique_ptr<Dialektos> out;
    DefinitionReading reading;
  };
  std::vector<Link> chain;  // innermost last
  // Every dialektos this resolution has read to its end: an id imported
  // again is taken from here, not read afresh, so that a long definition
  // imported many times costs one reading, not one per import.
  std::map<std::string, Dialektos, std::less<>> read;
  const std::size_t outer = stack.size();
  // An error met while the root resolves an import is placed at the root's
  // import line, however deep down the chain it arose.
  bool root_importing = false;
  try {
    while (true) {
      DefinitionReading& reading = chain.empty() ? root : chain.back().reading;
      if (std::optional<sv> id = reading.next_import()) {
        if (auto known = read.find(*id); known != read.end()) {
          reading.merge_import(known->second);
          continue;
        }
        if (const Dialektos* shared = usable_shared(provider, *id, stack)) {
          reading.merge_import(*shared);
          continue;
        }
        if (chain.empty()) root_importing = true;
        std::unique_ptr<Located> source = open_definition(provider, *id, stack);
        auto out = std::make_unique<Dialektos>();
        stack.emplace_back(*id);
        DefinitionReading next(source->text, source->path, *id, *out);
        chain.push_back(Link{std::move(source), std::move(out), std::move(next)});
        continue;
      }
      if (chain.empty()) return;
      Link done = std::move(chain.back());
      chain.pop_back();
      if (!done.source->standard) attach_glossai(provider, *done.out);
      const Dialektos& finished = read.emplace(stack.back(), std::move(*done.out)).first->second;
      stack.pop_back();
      if (chain.empty()) root_importing = false;
      (chain.empty() ? root : chain.back().reading).merge_import(finished);
    }
  } catch (CoreError& err) {
    stack.resize(outer);
    if (root_importing) err.location = root.import_location();
    throw;
  }
}

Dialektos resolve_dialektos_with(const SourceProvider& provider, std::string_view id) {
  ResolutionStack stack;
  return resolve_dialektos(provider, id, stack);
}

Dialektos resolve_dialektos_in_dir(std::string_view dir, std::string_view id) {
  DirSources provider{std::string(dir)};
  return resolve_dialektos_with(provider, id);
}

const Dialektos& CallDialektoi::get(std::string_view id) {
  auto it = resolved_.find(id);
  if (it == resolved_.end()) {
    DirSources provider{dir_};
    ResolutionStack stack;
    Resolved r;
    r.own = std::make_unique<Dialektos>();
    r.dialektos = &resolve_dialektos_ref(provider, id, stack, *r.own);
    if (r.dialektos != r.own.get()) r.own.reset();
    it = resolved_.emplace(std::string(id), std::move(r)).first;
  }
  return *it->second.dialektos;
}

Dialektos parse_definition_text(std::string_view text, std::string_view path) {
  std::string id = path_file_stem(path);
  DirSources provider(path_parent_dir(path));
  std::string normalized = uni::to_nfc(text);
  ResolutionStack stack{id};
  return parse_definition(normalized, path, id, provider, stack);
}

std::string path_parent_dir(std::string_view path) {
  PathParts parts = split_path(path);
  if (parts.components.empty()) return ".";
  parts.components.pop_back();
  std::string out = parts.root ? "/" : "";
  for (std::size_t i = 0; i < parts.components.size(); ++i) {
    if (i) out += '/';
    out.append(parts.components[i]);
  }
  return out;
}

std::string path_file_stem(std::string_view path) {
  PathParts parts = split_path(path);
  if (parts.components.empty()) return {};
  sv last = parts.components.back();
  if (last == "." || last == "..") return {};
  std::size_t dot = last.rfind('.');
  if (dot == sv::npos || dot == 0) return std::string(last);
  return std::string(last.substr(0, dot));
}

}  // namespace velra

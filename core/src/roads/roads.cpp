#include "roads/roads.h"

#include <utility>

#include "dendron/call_context.h"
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

// Each road opens the call context (dendron/call_context.h) before anything
// else: the pool its trees come from, the input their texts may view. The
// core serves one call at a time, which the module's call frame ensures by
// keeping the interpreter lock; a road run with the lock released must first
// get a context of its own thread.

namespace velra::roads {

namespace {

// The dialektoi the parse resolved, for the writer to spell sims by.
struct ParsedDialektoi final : WriterDialektoi {
  CallDialektoi& dialektoi;
  bool marks;  // the source holds a character NFC could join to what is before it
  ParsedDialektoi(CallDialektoi& d, std::string_view source) : dialektoi(d), marks(uni::may_join_in_nfc(source)) {}
  const Dialektos* find(const std::string& id) override { return &dialektoi.get(id); }
  bool texts_may_join_in_nfc() const override { return marks; }
};

}  // namespace

std::string check(std::string_view text, std::string_view path) {
  CallScope call;  // first: every tree of the call dies before it
  CallDialektoi dialektoi(path_parent_dir(path));
  return check_source(text, path, dialektoi) ? "document" : "dialektos";
}

std::string brachy(std::string_view text, std::string_view path) {
  CallScope call;  // first: every tree of the call dies before it
  CallDialektoi dialektoi(path_parent_dir(path));
  std::string out;
  // Canonical text is about as long as its source.
  out.reserve(text.size() + 64);
  ParsedDialektoi spelling(dialektoi, text);
  // The document is written as it is read: a failure to write a part of a
  // top-level block waits for the block's own reading errors.
  StreamWriter writer(out, &spelling, StreamWriter::Failures::KeptToBlockEnd);
  ParseOptions options;
  options.outline_entries = false;
  options.stream = &writer;
  parse_document_only(text, path, dialektoi, options);
  writer.finish();
  return out;
}

std::string plero(std::string_view text, const std::optional<std::string>& lang, std::string_view path) {
  CallScope call;  // first: every tree of the call dies before it
  CallDialektoi dialektoi(path_parent_dir(path));
  DialektosResolver resolve = [&dialektoi](const std::string& id) -> const Dialektos& { return dialektoi.get(id); };
  std::string out;
  out.reserve(text.size() + 64);
  ParsedDialektoi spelling(dialektoi, text);
  StreamWriter writer(out, &spelling, StreamWriter::Failures::KeptToBlockEnd);
  // A respelling failure is told once the parse is done, so that reading
  // errors come first; it wins over a failure to write an earlier part of
  // its top-level block, which the writer then never tells.
  RespellStream respell(writer, lang, resolve);
  ParseOptions options;
  options.outline_entries = false;
  options.stream = &respell;
  parse_document_only(text, path, dialektoi, options);
  if (respell.failed()) respell.fail();
  writer.finish();
  return out;
}

OutlineRecord outline(std::string_view text, std::string_view path) {
  CallScope call;  // first: every tree of the call dies before it
  CallDialektoi dialektoi(path_parent_dir(path));
  std::string normalized;
  const std::string_view source = uni::nfc_view(text, normalized);
  DialektosResolver resolve = [&dialektoi](const std::string& id) -> const Dialektos& { return dialektoi.get(id); };
  OutlineStream stream(source, resolve);
  ParseOptions options;
  options.stream = &stream;
  options.located_only = true;
  ParsedDocument parsed = load_document(source, path, dialektoi, options);
  return stream.finish(std::move(parsed.outline_entries), std::move(parsed.outline_texts), *parsed.dialektos);
}

std::string endo(std::string_view format, std::string_view text, const std::optional<std::string>& scheme) {
  CallScope call;  // first: every tree of the call dies before it
  const EndoFormat* importer = find_endo_format(format);
  if (importer == nullptr) raise(ErrorKind::Message, "unsupported endo format: " + std::string(format));
  return endo_text(*importer, text, scheme);
}

std::string dialektos(std::string_view id, const std::optional<std::string>& dir,
                      std::optional<std::map<std::string, std::string>> sources) {
  if (dir && sources) raise(ErrorKind::Message, "dir and sources are mutually exclusive");
  Dialektos storage;
  ResolutionStack stack;
  if (dir) return serialize_resolved(resolve_dialektos_ref(DirSources(*dir), id, stack, storage));
  MapSources provider(sources ? std::move(*sources) : std::map<std::string, std::string>{});
  return serialize_resolved(resolve_dialektos_ref(provider, id, stack, storage));
}

std::vector<std::string> std_dialektoi() { return list_std_dialektos_ids(); }

}  // namespace velra::roads

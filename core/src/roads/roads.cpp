#include "roads/roads.h"

#include <utility>

#include "dendron/writer.h"
#include "dialektos/resolve.h"
#include "dialektos/serialize.h"
#include "dialektos/std_catalogue.h"
#include "endo/endo.h"
#include "endo/scripture/scripture.h"
#include "lib/error.h"
#include "lib/unicode.h"
#include "parser/parser.h"
#include "parser/plero.h"
#include "roads/source.h"

namespace velra::roads {

std::string check(std::string_view text, std::string_view path) {
  CallDialektoi dialektoi(path_parent_dir(path));
  return check_source(text, path, dialektoi) ? "document" : "dialektos";
}

std::string brachy(std::string_view text, std::string_view path) {
  CallDialektoi dialektoi(path_parent_dir(path));
  return write_document_text(parse_document_only(text, path, dialektoi).document);
}

std::string plero(std::string_view text, const std::optional<std::string>& lang, std::string_view path) {
  CallDialektoi dialektoi(path_parent_dir(path));
  ParsedDocument parsed = parse_document_only(text, path, dialektoi);
  auto resolve = [&dialektoi](const std::string& id) { return dialektoi.get(id); };
  return plero_document(std::move(parsed.document), parsed.dialektos, lang, resolve);
}

OutlineRecord outline(std::string_view text, std::string_view path) {
  CallDialektoi dialektoi(path_parent_dir(path));
  std::string normalized = uni::to_nfc(text);
  ParsedDocument parsed = load_document(normalized, path, dialektoi);
  auto resolve = [&dialektoi](const std::string& id) { return dialektoi.get(id); };
  return build_outline(parsed.document, std::move(parsed.outline_entries), normalized, parsed.dialektos, resolve);
}

std::string endo(std::string_view format, std::string_view text, const std::optional<std::string>& scheme) {
  const EndoFormat* importer = find_endo_format(format);
  if (importer == nullptr) raise(ErrorKind::Message, "unsupported endo format: " + std::string(format));
  Document doc = import_document(*importer, text);
  if (scheme) {
    if (!importer->takes_scheme) raise(ErrorKind::Message, "scheme applies to usfm/usx/osis only");
    apply_milestone_scheme(doc, *scheme);
  }
  return write_imported(*importer, doc);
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

// The module's operations, one entry per road: each takes the call's texts
// and gives its result; every failure is a thrown CoreError.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "parser/outline.h"

namespace velra::roads {

// "document" or "dialektos", as the text is routed.
std::string check(std::string_view text, std::string_view path);
// The canonical text of a document.
std::string brachy(std::string_view text, std::string_view path);
// The document with sim names in braces, from `lang`'s glossa where given.
std::string plero(std::string_view text, const std::optional<std::string>& lang, std::string_view path);
OutlineRecord outline(std::string_view text, std::string_view path);
// The canonical text of a foreign format's text, with a versification
// scheme applied where one is given.
std::string endo(std::string_view format, std::string_view text, const std::optional<std::string>& scheme);
// The canonical serialization of a dialektos resolved from a directory, or
// from in-memory files (none when both are absent).
std::string dialektos(std::string_view id, const std::optional<std::string>& dir,
                      std::optional<std::map<std::string, std::string>> sources);
std::vector<std::string> std_dialektoi();

}  // namespace velra::roads

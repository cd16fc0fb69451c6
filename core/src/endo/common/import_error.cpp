/*
 * Builds an importer's error by joining the format, " import: " and the message into one payload
 * for make_error.
 */
#include "endo/common/import_error.h"

#include <utility>

namespace velra {

CoreError make_import_error(ErrorKind kind, std::string_view format, std::string_view message) {
  constexpr std::string_view kJoin = " import: ";
  std::string payload;
  payload.reserve(format.size() + kJoin.size() + message.size());
  payload += format;
  payload += kJoin;
  payload += message;
  return make_error(kind, std::move(payload));
}

}  // namespace velra

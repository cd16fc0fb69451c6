// Plerographic respelling: every sim use written by its name in braces.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>

#include "dialektos/model.h"
#include "dendron/document.h"

namespace velra {

// Resolves the dialektos an englossis block is written in, by its id; throws
// a CoreError when it cannot. Respelling and the outline read englossis
// contents against that dialektos, as the parser did.
using DialektosResolver = std::function<Dialektos(const std::string& id)>;

// The dialektoi of the englossis blocks met during one operation, each
// resolved once.
class EnglossisDialektoi {
 public:
  explicit EnglossisDialektoi(const DialektosResolver& resolve) : resolve_(resolve) {}
  const Dialektos& get(const std::string& id);

 private:
  const DialektosResolver& resolve_;
  std::map<std::string, Dialektos> resolved_;
};

// The respelled canonical text. With a language, the document's dialektos
// must have a glossa for it. The document is taken by value: a caller done
// with it moves it in, as a deep copy would recurse through the tree.
std::string plero_document(Document doc, const Dialektos& dialektos, const std::optional<std::string>& lang,
                           const DialektosResolver& resolve);

// In place; stops at the first error.
void plero_blocks(Blocks& blocks, const Dialektos& dialektos, const std::optional<std::string>& lang,
                  const DialektosResolver& resolve);

}  // namespace velra

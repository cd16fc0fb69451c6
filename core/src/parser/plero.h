// Plerographic respelling: every sim use written by its name in braces.
#pragma once

#include <functional>
#include <map>
#include <memory>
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

// Respells a document one list of blocks at a time, as they are read: a
// failure is kept and told by `fail`, so that the caller can first let the
// rest of the document be read and its errors come first.
class Respeller {
 public:
  // `dialektos` and `resolve` must outlive it.
  Respeller(const Dialektos& dialektos, const std::optional<std::string>& lang, const DialektosResolver& resolve);
  ~Respeller();
  // In place; false at the first failure, and from then on.
  bool respell(Blocks& blocks);
  // False when it failed already: the language asked for has no glossa.
  bool ready() const { return !glossa_error_; }
  [[noreturn]] void fail();

 private:
  struct State;
  std::optional<CoreError> glossa_error_;
  std::unique_ptr<State> state_;
};

}  // namespace velra

// Plerographic respelling: every sim use written by its name in braces.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "dialektos/model.h"
#include "dendron/document.h"

namespace velra {

// Resolves the dialektos an englossis block is written in, by its id; throws
// a CoreError when it cannot. Respelling and the outline read englossis
// contents against that dialektos, as the parser did. The dialektos is the
// one the call resolved (or the shared standard one), which outlives the
// respelling and the outline: it is not copied.
using DialektosResolver = std::function<const Dialektos&(const std::string& id)>;

// The dialektoi of the englossis blocks met during one operation; the
// resolver resolves each id once.
class EnglossisDialektoi {
 public:
  explicit EnglossisDialektoi(const DialektosResolver& resolve) : resolve_(resolve) {}
  const Dialektos& get(const std::string& id) { return resolve_(id); }

 private:
  const DialektosResolver& resolve_;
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
  // The same for a paragraph's top-level inlines from `from` on: respelling
  // them in runs, in order, gives what respelling the paragraph whole gives.
  bool respell_inlines(Inlines& inlines, std::size_t from);
  // A container respelled as it is read: its opening (as its opener line
  // gives it), then its blocks (through `respell` and `respell_inlines`,
  // which respell the blocks of the innermost open container), then its
  // closing (as its closer line completes it, without its children).
  bool respell_opening(Block& opening);
  bool respell_closing(Block& closed);
  // False when it failed already: the language asked for has no glossa.
  bool ready() const { return !glossa_error_; }
  [[noreturn]] void fail();

 private:
  struct State;
  std::optional<CoreError> glossa_error_;
  std::unique_ptr<State> state_;
};

}  // namespace velra

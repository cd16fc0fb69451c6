// Plerographic respelling: every sim use written by its name in braces.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "dialektos/model.h"
#include "dendron/document.h"
#include "dendron/stream.h"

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

// Plerographic respelling as a filter on the document stream: each part is
// respelled as it comes and handed on to `next`. A failure is kept and told
// by `fail`, and from then on nothing more is handed on, so that the caller
// can first let the rest of the document be read and its errors come first.
class RespellStream final : public DocumentStream {
 public:
  // `resolve` gives the document's dialektos and each englossis's, by id;
  // it must outlive the stream, as must `lang` and `next`.
  RespellStream(DocumentStream& next, const std::optional<std::string>& lang, const DialektosResolver& resolve);
  ~RespellStream();
  RespellStream(const RespellStream&) = delete;
  RespellStream& operator=(const RespellStream&) = delete;

  void header(const Document& doc) override;
  void leaf_block(Block& block) override;
  void open(Block& opening) override;
  void close(Block& closing) override;
  void open_paragraph() override;
  void close_paragraph() override;
  void open_stichoi(Block& opening) override;
  void open_line() override;
  void close_line() override;
  void stanza_break() override;
  void close_stichoi(Block& closing) override;
  void text(NodeText& text) override;
  void leaf(Inline& node) override;
  void open_group(Inline& opening) override;
  void close_group(Inline& closing) override;
  void open_lemma() override;
  void close_lemma() override;
  void open_hypograph() override;
  void close_hypograph() override;
  void open_aside() override;
  void close_aside() override;

  bool failed() const;
  // The failure kept: the language asked for has no glossa, a symbol has no
  // name to be written by, or the document nests too deep.
  [[noreturn]] void fail();

 private:
  struct State;
  std::unique_ptr<State> s_;
};

}  // namespace velra

#include "roads/roads.h"

#include <exception>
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

// Hands the document to the writer as it is read. A failure to write a
// part of a top-level block is kept until that block is read, and nothing
// more is written after it, so that the block's own reading errors come
// first, as they would where it is read whole before it is written.
class GuardedWriter final : public DocumentStream {
 public:
  explicit GuardedWriter(StreamWriter& writer) : w_(writer) {}

  void header(const Document& doc) override { w_.header(doc); }
  void leaf_block(Block& b) override {
    guarded([&] { w_.leaf_block(b); });
    settle();
  }
  void open(Block& opening) override {
    guarded([&] { w_.open(opening); });
    ++open_;
  }
  void close(Block& closing) override {
    guarded([&] { w_.close(closing); });
    --open_;
    settle();
  }
  void open_paragraph() override {
    guarded([&] { w_.open_paragraph(); });
    ++open_;
  }
  void close_paragraph() override {
    guarded([&] { w_.close_paragraph(); });
    --open_;
    settle();
  }
  void open_stichoi(Block& opening) override {
    guarded([&] { w_.open_stichoi(opening); });
    ++open_;
  }
  void open_line() override {
    guarded([&] { w_.open_line(); });
  }
  void close_line() override {
    guarded([&] { w_.close_line(); });
  }
  void stanza_break() override {
    guarded([&] { w_.stanza_break(); });
  }
  void close_stichoi(Block& closing) override {
    guarded([&] { w_.close_stichoi(closing); });
    --open_;
    settle();
  }
  void text(NodeText& t) override {
    guarded([&] { w_.text(t); });
  }
  void leaf(Inline& node) override {
    guarded([&] { w_.leaf(node); });
  }
  void open_group(Inline& opening) override {
    guarded([&] { w_.open_group(opening); });
  }
  void close_group(Inline& closing) override {
    guarded([&] { w_.close_group(closing); });
  }
  void open_lemma() override {
    guarded([&] { w_.open_lemma(); });
  }
  void close_lemma() override {
    guarded([&] { w_.close_lemma(); });
  }
  void open_hypograph() override {
    guarded([&] { w_.open_hypograph(); });
  }
  void close_hypograph() override {
    guarded([&] { w_.close_hypograph(); });
  }
  void open_aside() override {
    guarded([&] { w_.open_aside(); });
  }
  void close_aside() override {
    guarded([&] { w_.close_aside(); });
  }

 private:
  template <class Write>
  void guarded(Write&& write) {
    if (failure_) return;
    try {
      write();
    } catch (const CoreError&) {
      failure_ = std::current_exception();
    }
  }
  // A top-level block is read: a failure in it is told.
  void settle() {
    if (failure_ && open_ == 0) std::rethrow_exception(failure_);
  }

  StreamWriter& w_;
  std::exception_ptr failure_;
  std::size_t open_ = 0;  // the blocks open: containers, a paragraph, a verse block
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
  StreamWriter writer(out, &spelling);
  GuardedWriter guard(writer);
  ParseOptions options;
  options.outline_entries = false;
  options.stream = &guard;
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
  StreamWriter writer(out, &spelling);
  GuardedWriter guard(writer);
  // A respelling failure is told once the parse is done, so that reading
  // errors come first; it wins over a failure to write an earlier part of
  // its top-level block, which the guard then never tells.
  RespellStream respell(guard, lang, resolve);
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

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

// Writes each top-level block as soon as it is read, a long paragraph piece
// by piece and a container as its blocks come: the tree is never held whole.
struct WriteBlocks final : TopBlockSink {
  ParsedDialektoi dialektoi;
  StreamWriter writer;
  Blocks one;  // the block being written
  // A failure to write a part of the top-level block being read: told once
  // that block is read, so that its reading errors come first, as they do
  // where it is written whole.
  std::exception_ptr failure;
  std::size_t open = 0;  // the containers open

  WriteBlocks(std::string& out, CallDialektoi& d, std::string_view source)
      : dialektoi(d, source), writer(out, &dialektoi) {}

  void begin(const Document& doc, const Dialektos&) override { writer.header(doc); }

  void take(Block& b) override {
    one.push_back(std::move(b));
    write_held();
  }

  // Writes the one block held in `one` and lets it go.
  void write_held() {
    if (open == 0)
      writer.block(one.front());
    else
      guarded([&] { writer.block(one.front()); });
    one.clear();
  }

  template <class Write>
  void guarded(Write&& write) {
    if (failure) return;
    try {
      write();
    } catch (const CoreError&) {
      failure = std::current_exception();
    }
  }
  // Once the top-level block is read, a failure in it is told.
  void settle() {
    if (failure && open == 0) std::rethrow_exception(failure);
  }

  bool takes_pieces() const override { return true; }
  void paragraph_open() override {
    guarded([&] { writer.open_paragraph(); });
  }
  std::size_t paragraph_piece(Inlines& inlines) override {
    guarded([&] { emit_inlines(inlines, writer); });
    return inlines.size();
  }
  void paragraph_close(Inlines& rest) override {
    guarded([&] {
      emit_inlines(rest, writer);
      writer.close_paragraph();
    });
    settle();
  }
  void container_open(Block& opening) override {
    guarded([&] { writer.open(opening); });
    ++open;
  }
  void container_close(Block& closed) override {
    guarded([&] { writer.close(closed); });
    --open;
    settle();
  }
  void stichoi_open(Block& opening) override {
    guarded([&] { writer.open_stichoi(opening); });
  }
  void stichoi_line(Inlines& line) override {
    guarded([&] {
      writer.open_line();
      emit_inlines(line, writer);
      writer.close_line();
    });
  }
  void stichoi_break() override {
    guarded([&] { writer.stanza_break(); });
  }
  void stichoi_close(Block& closed) override {
    guarded([&] { writer.close_stichoi(closed); });
    settle();
  }
};

// Respells and writes each top-level block as soon as it is read. After a
// failure nothing more is respelled or written; it is told once the parse
// is done, so that the parser's errors come first.
struct RespellBlocks final : TopBlockSink {
  WriteBlocks writer;
  const std::optional<std::string>& lang;
  const DialektosResolver& resolve;
  std::unique_ptr<Respeller> respeller;
  bool failed = false;

  RespellBlocks(std::string& out, CallDialektoi& d, std::string_view source, const std::optional<std::string>& l,
                const DialektosResolver& r)
      : writer(out, d, source), lang(l), resolve(r) {}

  void begin(const Document& doc, const Dialektos& dialektos) override {
    writer.begin(doc, dialektos);
    respeller = std::make_unique<Respeller>(dialektos, lang, resolve);
    failed = !respeller->ready();
  }

  void take(Block& b) override {
    if (failed) return;
    writer.one.push_back(std::move(b));
    if (!respeller->respell(writer.one)) {
      failed = true;
      writer.one.clear();
      return;
    }
    writer.write_held();
  }

  // What comes in parts is respelled as it would be whole: the first
  // failure in a top-level block wins over a failure to write a part of it
  // before, which a whole block would not have reached (the writer tells
  // that only once the block is read, and no more is written after this).
  std::size_t respelled = 0;  // the first nodes of the paragraph's list, respelled already

  bool takes_pieces() const override { return true; }
  void paragraph_open() override {
    respelled = 0;
    if (!failed) writer.paragraph_open();
  }
  std::size_t paragraph_piece(Inlines& inlines) override {
    if (failed || !respeller->respell_inlines(inlines, respelled)) {
      failed = true;
      return inlines.size();
    }
    const std::size_t done = writer.paragraph_piece(inlines);
    respelled = inlines.size() - done;
    return done;
  }
  void paragraph_close(Inlines& rest) override {
    if (failed || !respeller->respell_inlines(rest, respelled)) {
      failed = true;
      return;
    }
    writer.paragraph_close(rest);
  }
  void container_open(Block& opening) override {
    if (failed || !respeller->respell_opening(opening)) {
      failed = true;
      return;
    }
    writer.container_open(opening);
  }
  void container_close(Block& closed) override {
    if (failed || !respeller->respell_closing(closed)) {
      failed = true;
      return;
    }
    writer.container_close(closed);
  }
  // A verse block respells as one block of its list: its symbol and lemma,
  // each line, then its hypograph.
  void stichoi_open(Block& opening) override {
    if (failed) return;
    writer.one.push_back(std::move(opening));
    failed = !respeller->respell(writer.one);
    if (!failed) writer.stichoi_open(writer.one.front());
    writer.one.clear();
  }
  void stichoi_line(Inlines& line) override {
    if (failed || !respeller->respell_inlines(line, 0)) {
      failed = true;
      return;
    }
    writer.stichoi_line(line);
  }
  void stichoi_break() override {
    if (!failed) writer.stichoi_break();
  }
  void stichoi_close(Block& closed) override {
    if (failed || !respeller->respell_inlines(std::get<Stichoi>(closed.node).hypograph, 0)) {
      failed = true;
      return;
    }
    writer.stichoi_close(closed);
  }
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
  WriteBlocks writer(out, dialektoi, text);
  ParseOptions options;
  options.outline_entries = false;
  options.sink = &writer;
  parse_document_only(text, path, dialektoi, options);
  writer.writer.finish();
  return out;
}

std::string plero(std::string_view text, const std::optional<std::string>& lang, std::string_view path) {
  CallScope call;  // first: every tree of the call dies before it
  CallDialektoi dialektoi(path_parent_dir(path));
  DialektosResolver resolve = [&dialektoi](const std::string& id) -> const Dialektos& { return dialektoi.get(id); };
  std::string out;
  out.reserve(text.size() + 64);
  RespellBlocks respell(out, dialektoi, text, lang, resolve);
  ParseOptions options;
  options.outline_entries = false;
  options.sink = &respell;
  parse_document_only(text, path, dialektoi, options);
  if (respell.failed) respell.respeller->fail();
  respell.writer.writer.finish();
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
  options.sink = &stream;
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

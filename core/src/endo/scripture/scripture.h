// The scripture importers (USFM, USX, OSIS) and the versification step that
// endo applies to their output. All three write a vl-usfm document onto the
// import's stream as they read it.
#pragma once

#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "dendron/document.h"
#include "dendron/stream.h"

namespace velra {

void usfm_import(std::string_view text, DocumentStream& out);
void usx_import(std::string_view text, DocumentStream& out);
void osis_import(std::string_view text, DocumentStream& out);

// Every chapter ("##") and verse ("|") monosim as a milestone of `scheme`
// whose value is book.chapter or book.chapter.verse, the scheme used
// exactly as given, in one pass in document order between an import and
// its writer: a verse gets the book (the lemma of the book sim around it)
// and the chapter last met in that book. Only paragraphs, verse lines and endo-simmeres, in
// para-simmeres and diaphanes, are looked in. An invalid scheme changes
// nothing; `check` raises for it once the import is done.
class MilestoneScheme final : public DocumentStream {
 public:
  MilestoneScheme(DocumentStream& down, std::string_view scheme);
  void check() const;

  void header(const Document& doc) override;
  void leaf_block(Block& block) override { down_.leaf_block(block); }
  void open(Block& opening) override;
  void close(Block& closing) override;
  void open_paragraph() override { down_.open_paragraph(); }
  void close_paragraph() override { down_.close_paragraph(); }
  void open_stichoi(Block& opening) override { down_.open_stichoi(opening); }
  void open_line() override { down_.open_line(); }
  void close_line() override { down_.close_line(); }
  void stanza_break() override { down_.stanza_break(); }
  void close_stichoi(Block& closing) override { down_.close_stichoi(closing); }
  void text(NodeText& text) override { down_.text(text); }
  void leaf(Inline& node) override;
  void open_group(Inline& opening) override;
  void close_group(Inline& closing) override;
  void open_aside() override { down_.open_aside(); }
  void close_aside() override { down_.close_aside(); }
  // A lemma or hypograph is not looked in, as a group that is not; a
  // book's lemma, its code, comes whole in its opening.
  void open_lemma() override {
    groups_.push_back(true);
    down_.open_lemma();
  }
  void close_lemma() override {
    groups_.pop_back();
    down_.close_lemma();
  }
  void open_hypograph() override {
    groups_.push_back(true);
    down_.open_hypograph();
  }
  void close_hypograph() override {
    groups_.pop_back();
    down_.close_hypograph();
  }

 private:
  struct Level {
    std::string_view book;
    std::string* chapter;
    bool skip;  // not looked in
  };
  DocumentStream& down_;
  std::string scheme_;
  bool valid_;
  std::deque<std::string> texts_;  // the book codes and chapter numbers, in place
  std::vector<Level> levels_;      // per open container
  std::vector<bool> groups_;       // per open group: not looked in
};

}  // namespace velra

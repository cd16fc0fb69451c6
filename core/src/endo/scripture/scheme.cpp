// Chapter and verse monosims into milestones of a versification scheme.
#include <string>
#include <utility>
#include <string_view>

#include "dialektos/lexical.h"
#include "endo/scripture/scripture.h"
#include "endo/scripture/shapes.h"
#include "lib/error.h"
#include "lib/white_space.h"

namespace velra {

namespace {

struct SchemeWalk {
  std::string_view scheme;
  // What the reader takes as the value, before the position: the scheme's
  // text after its first ":", if it has one.
  std::string_view value_head;

  void blocks(Blocks& list, std::string_view book, std::string& chapter) {
    for (Block& block : list) {
      if (auto* p = std::get_if<Paragraph>(&block.node)) {
        inlines(p->inlines, book, chapter);
      } else if (auto* sim = std::get_if<ParaSimmere>(&block.node)) {
        if (sim->symbol == kBookSymbol) {
          std::string code;
          for (const Inline& in : sim->lemma)
            if (const auto* t = std::get_if<PlainText>(&in.node)) code += t->text;
          // Every book starts its own chapter count.
          std::string book_chapter;
          blocks(sim->children, uni::trim(code), book_chapter);
        } else {
          blocks(sim->children, book, chapter);
        }
      } else if (auto* poetry = std::get_if<Stichoi>(&block.node)) {
        for (Stanza& stanza : poetry->stanzas)
          for (Inlines& line : stanza) inlines(line, book, chapter);
      } else if (auto* group = std::get_if<Diaphane>(&block.node)) {
        blocks(group->children, book, chapter);
      }
    }
  }

  void inlines(Inlines& list, std::string_view book, std::string& chapter) {
    for (Inline& in : list) {
      if (auto* sim = std::get_if<EndoSimmere>(&in.node)) {
        inlines(sim->children, book, chapter);
        continue;
      }
      auto* mono = std::get_if<Monosim>(&in.node);
      if (mono == nullptr) continue;
      std::string value(book);
      value += '.';
      if (mono->symbol == kChapterSymbol) {
        chapter = mono->param;
        value += chapter;
      } else if (mono->symbol == kVerseSymbol) {
        value += chapter;
        value += '.';
        value += mono->param;
      } else {
        continue;
      }
      // A position that a milestone cannot name (no book, no chapter number)
      // keeps its number as it is.
      if (!is_valid_milestone_value(value_head.empty() ? value : std::string(value_head) + value)) continue;
      in.node = Milestone{std::string(scheme), std::move(value), {}};
    }
  }
};

}  // namespace

void apply_milestone_scheme(Document& document, std::string_view scheme) {
  // A milestone reads back as a scheme up to its first ":", which must be a
  // genos, and a value after it.
  const std::size_t colon = scheme.find(':');
  if (!is_valid_genos(scheme.substr(0, colon)))
    raise(ErrorKind::Message, "invalid milestone scheme `" + std::string(scheme) + "`");
  std::string head = colon == std::string_view::npos ? "" : std::string(scheme.substr(colon + 1)) + ":";
  std::string chapter;
  SchemeWalk{scheme, head}.blocks(document.blocks, {}, chapter);
}

}  // namespace velra

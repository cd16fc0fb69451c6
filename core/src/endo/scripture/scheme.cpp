// Chapter and verse monosims into milestones of a versification scheme.
#include <deque>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "dialektos/lexical.h"
#include "endo/scripture/scripture.h"
#include "endo/scripture/shapes.h"
#include "lib/error.h"
#include "lib/white_space.h"

namespace velra {

namespace {

// Both walks keep their position on a heap stack, so that a deep tree costs
// memory, not the thread's stack; the visiting order is that of the text.
struct SchemeWalk {
  std::string_view scheme;

  struct BlockLevel {
    Blocks* list;
    std::size_t next;
    std::string_view book;
    std::string* chapter;
  };

  void blocks(Blocks& top) {
    // Every book starts its own chapter count; a deque keeps the counts and
    // codes in place while more are added.
    std::deque<std::string> texts;
    std::string& outer = texts.emplace_back();
    std::vector<BlockLevel> stack{{&top, 0, {}, &outer}};
    while (!stack.empty()) {
      BlockLevel& level = stack.back();
      if (level.next == level.list->size()) {
        stack.pop_back();
        continue;
      }
      Block& block = (*level.list)[level.next++];
      const std::string_view book = level.book;
      std::string& chapter = *level.chapter;
      if (auto* p = std::get_if<Paragraph>(&block.node)) {
        inlines(p->inlines, book, chapter);
      } else if (auto* sim = std::get_if<ParaSimmere>(&block.node)) {
        if (sim->symbol == kBookSymbol) {
          std::string& code = texts.emplace_back();
          for (const Inline& in : sim->lemma)
            if (const auto* t = std::get_if<PlainText>(&in.node)) code += t->text;
          stack.push_back({&sim->children, 0, uni::trim(code), &texts.emplace_back()});
        } else {
          stack.push_back({&sim->children, 0, book, &chapter});
        }
      } else if (auto* poetry = std::get_if<Stichoi>(&block.node)) {
        for (Stanza& stanza : poetry->stanzas)
          for (Inlines& line : stanza) inlines(line, book, chapter);
      } else if (auto* group = std::get_if<Diaphane>(&block.node)) {
        stack.push_back({&group->children, 0, book, &chapter});
      }
    }
  }

  void inlines(Inlines& top, std::string_view book, std::string& chapter) {
    std::vector<std::pair<Inlines*, std::size_t>> stack{{&top, 0}};
    while (!stack.empty()) {
      auto& [list, next] = stack.back();
      if (next == list->size()) {
        stack.pop_back();
        continue;
      }
      Inline& in = (*list)[next++];
      if (auto* sim = std::get_if<EndoSimmere>(&in.node)) {
        stack.emplace_back(&sim->children, 0);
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
      if (!is_valid_milestone_value(value)) continue;
      in.node = Milestone{std::string(scheme), std::move(value), {}};
    }
  }
};

}  // namespace

void apply_milestone_scheme(Document& document, std::string_view scheme) {
  // A milestone reads back as a scheme up to its first ":", which must be a
  // genos: a scheme holding ":" would read back as another scheme.
  if (!is_valid_genos(scheme)) raise(ErrorKind::Message, "invalid milestone scheme `" + std::string(scheme) + "`");
  SchemeWalk{scheme}.blocks(document.blocks);
}

}  // namespace velra

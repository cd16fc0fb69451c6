// Chapter and verse monosims into milestones of a versification scheme.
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

MilestoneScheme::MilestoneScheme(DocumentStream& down, std::string_view scheme)
    : down_(down), scheme_(scheme), valid_(is_valid_genos(scheme)) {}

void MilestoneScheme::check() const {
  // A milestone reads back as a scheme up to its first ":", which must be a
  // genos: a scheme holding ":" would read back as another scheme.
  if (!valid_) raise(ErrorKind::Message, "invalid milestone scheme `" + std::string(scheme_) + "`");
}

void MilestoneScheme::header(const Document& doc) {
  // Every book starts its own chapter count; a deque keeps the counts and
  // codes in place while more are added.
  texts_.clear();
  levels_ = {Level{{}, &texts_.emplace_back(), false}};
  groups_.clear();
  down_.header(doc);
}

void MilestoneScheme::open(Block& opening) {
  const Level& level = levels_.back();
  if (auto* sim = std::get_if<ParaSimmere>(&opening.node)) {
    if (sim->symbol == kBookSymbol && !level.skip) {
      std::string& code = texts_.emplace_back();
      for (const Inline& in : sim->lemma)
        if (const auto* t = std::get_if<PlainText>(&in.node)) code += t->text;
      std::string_view book = uni::trim(code);
      levels_.push_back(Level{book, &texts_.emplace_back(), false});
    } else {
      levels_.push_back(level);
    }
  } else {
    // Only the blocks of para-simmeres and diaphanes are looked in.
    Level inner = level;
    inner.skip = inner.skip || !std::holds_alternative<Diaphane>(opening.node);
    levels_.push_back(inner);
  }
  down_.open(opening);
}

void MilestoneScheme::close(Block& closing) {
  levels_.pop_back();
  down_.close(closing);
}

void MilestoneScheme::leaf(Inline& in) {
  auto* mono = std::get_if<Monosim>(&in.node);
  const Level& level = levels_.back();
  if (mono != nullptr && valid_ && !level.skip && (groups_.empty() || !groups_.back())) {
    std::string value(level.book);
    value += '.';
    bool converts = true;
    if (mono->symbol == kChapterSymbol) {
      *level.chapter = mono->param;
      value += *level.chapter;
    } else if (mono->symbol == kVerseSymbol) {
      value += *level.chapter;
      value += '.';
      value += mono->param;
    } else {
      converts = false;
    }
    // A position that a milestone cannot name (no book, no chapter number)
    // keeps its number as it is.
    if (converts && is_valid_milestone_value(value)) {
      Inline milestone{Milestone{std::string(scheme_), std::move(value), {}}};
      down_.leaf(milestone);
      return;
    }
  }
  down_.leaf(in);
}

void MilestoneScheme::open_group(Inline& opening) {
  // Only the content of endo-simmeres is looked in.
  const bool skip = (!groups_.empty() && groups_.back()) || !std::holds_alternative<EndoSimmere>(opening.node);
  groups_.push_back(skip);
  down_.open_group(opening);
}

void MilestoneScheme::close_group(Inline& closing) {
  groups_.pop_back();
  down_.close_group(closing);
}

}  // namespace velra

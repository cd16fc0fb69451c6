#include <algorithm>
#include <cstdint>
#include <string>

#include "endo/tei/tei_readers.h"
#include "lib/unicode.h"
#include "lib/white_space.h"

namespace velra::tei {

// The first position of a `Tag` named `name` in [from, to), or kNone; the
// tokens are looked through once per name, however many questions ask.
template <class Tag>
std::size_t TeiWalk::next_tag(std::unordered_map<std::string, Positions>& index, std::string_view name,
                              std::size_t from, std::size_t to) {
  Positions& p = index.try_emplace(std::string(name)).first->second;
  auto found = std::lower_bound(p.at.begin() + static_cast<std::ptrdiff_t>(p.first), p.at.end(), from);
  // Positions the reader has passed are not asked for again.
  p.first = static_cast<std::size_t>(found - p.at.begin());
  if (p.first > 64 && p.first * 2 > p.at.size()) {
    p.at.erase(p.at.begin(), found);
    p.first = 0;
    found = p.at.begin();
  }
  if (found != p.at.end()) return *found < to ? *found : kNone;
  // On from where the last look stopped, so that the positions found stay
  // complete from the window's start; those before it are never asked for.
  for (std::size_t i = std::max(p.scanned, tokens.base()); i < to && tokens.has(i); ++i) {
    p.scanned = i + 1;
    if (const auto* tag = std::get_if<Tag>(&tokens[i]); tag != nullptr && tag->name == name) {
      p.at.push_back(i);
      if (i >= from) return i;
    }
  }
  return kNone;
}

std::size_t TeiWalk::next_close(std::string_view name, std::size_t from) {
  return next_tag<xml::Close>(closes_, name, from, kNone);
}

bool TeiWalk::has_open_between(std::string_view name, std::size_t from, std::size_t to) {
  return next_tag<xml::Open>(opens_, name, from, to) != kNone;
}

std::size_t TeiWalk::first_significant_cached(std::size_t from) {
  if (from != cached_from_) {
    cached_from_ = from;
    cached_result_ = first_significant(*this, from);
  }
  return cached_result_;
}

void TeiFrame::take(TeiReader&, TeiResult&&) {}

TeiReader::TeiReader(TeiWalk& walk, NoteCounter& note_counter)
    : w(walk), notes(note_counter), base_depth_(walk.depth) {}

TeiReader::~TeiReader() { w.depth = base_depth_; }

TeiResult TeiReader::run(std::unique_ptr<TeiFrame> root, std::size_t start) {
  open(std::move(root), start);
  for (;;) {
    // Every few dozen tokens is often enough to keep the window short.
    if (releases && at >= release_at_) {
      w.release_before(at);
      release_at_ = at + 64;
    }
    frames_.back()->step(*this);
    // A frame ends only once it has returned; what it hands on may end
    // the frame below too, without a call per level.
    while (finished_) {
      finished_ = false;
      std::unique_ptr<TeiFrame> done = std::move(frames_.back());
      frames_.pop_back();
      if (done->counted()) --w.depth;
      if (frames_.empty()) return std::move(result_);
      frames_.back()->take(*this, std::move(result_));
    }
  }
}

void TeiReader::open(std::unique_ptr<TeiFrame> frame, std::size_t start) {
  if (frame->counted() && ++w.depth > kMaxNestingDepth) raise_too_deep(kDepthWhat);
  frames_.push_back(std::move(frame));
  at = start;
}

TeiResult& TeiReader::result() {
  // What the last frame to take a result left in it goes: of a run's
  // result its frame looks at the inlines, the blocks and whether it was
  // handed on alone, so the rest may stay as it is.
  TeiResult& r = result_;
  r.inlines.clear();
  r.blocks.clear();
  r.leading_heads = 0;
  r.handed = false;
  return r;
}

void TeiReader::finish(TeiResult&& result) {
  // A frame may hand on, unchanged, the result it was given.
  if (&result != &result_) result_ = std::move(result);
  finished_ = true;
}

const xml::Open* open_at(const TeiWalk& w, std::size_t i) {
  return w.has(i) ? std::get_if<xml::Open>(&w.tokens[i]) : nullptr;
}

const xml::Close* close_at(const TeiWalk& w, std::size_t i) {
  return w.has(i) ? std::get_if<xml::Close>(&w.tokens[i]) : nullptr;
}

bool is_open_named(const TeiWalk& w, std::size_t i, std::string_view name) {
  const xml::Open* open = open_at(w, i);
  return open != nullptr && open->name == name;
}

bool is_close_named(const TeiWalk& w, std::size_t i, std::string_view name) {
  const xml::Close* close = close_at(w, i);
  return close != nullptr && close->name == name;
}

bool is_blank_text(const xml::Token& token) {
  const auto* t = std::get_if<xml::Text>(&token);
  return t != nullptr && uni::is_blank(t->text);
}

std::size_t first_significant(const TeiWalk& w, std::size_t i) {
  while (w.has(i) && is_blank_text(w.tokens[i])) ++i;
  return i;
}

const xml::Token& next_significant_token(const TeiWalk& w, std::size_t& k, std::string_view name) {
  k = first_significant(w, k);
  if (!w.has(k)) raise_unterminated(name);
  return w.tokens[k];
}

std::size_t pass_start_tag(const TeiWalk& w, std::size_t i) {
  const xml::Open& open = std::get<xml::Open>(w.tokens[i]);
  if (!open.self_closing() && is_close_named(w, i + 1, open.name)) return i + 2;
  return i + 1;
}

std::size_t skip_whole(const TeiWalk& w, std::size_t i) {
  const xml::Open& open = std::get<xml::Open>(w.tokens[i]);
  if (open.self_closing()) return i + 1;
  return find_closing_tag(w.tokens, i + 1, open.name);
}

bool has_attribute(const xml::Open& open, std::string_view name) {
  return find_attribute_value(open, name).has_value();
}

std::string attribute_or_empty(const xml::Open& open, std::string_view name) {
  return std::string(find_attribute_value(open, name).value_or(std::string_view()));
}

CoreError unterminated_tei_error(std::string_view name) {
  std::string m = "unterminated <";
  m += name;
  m += '>';
  return make_tei_import_error(std::move(m));
}

void raise_unterminated(std::string_view name) { raise(unterminated_tei_error(name)); }

void raise_unsupported(const xml::Token& token, std::string_view where) {
  std::string m = "unsupported ";
  m += format_xml_token_debug(token);
  m += ' ';
  m += where;
  raise(make_tei_import_error(std::move(m)));
}

std::string note_onym(NoteCounter n) {
  std::string onym(1, 'n');
  onym += std::to_string(n);
  return onym;
}

std::size_t char_count(std::string_view s) { return uni::count_chars(s); }

std::string ascii_lowercase(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + ('a' - 'A'));
  return out;
}

Block make_footnote_block(std::string onym, Blocks children) {
  Block b = make_para_block("^", true, {}, std::move(children));
  std::get<ParaSimmere>(b.node).suffix.onym = std::move(onym);
  return b;
}

}  // namespace velra::tei

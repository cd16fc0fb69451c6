/*
 * Records a stretch of DocumentStream calls and later replays them, in the same order, onto
 * another stream. Each call appends a one-byte code to calls_, followed by what it needs. A node
 * that can be rebuilt from its symbol and a few flags is written out there. Any other block or
 * inline is moved into blocks_ or inlines_ and taken back by position on replay. A text that views
 * the input is kept as its place and size, not copied, so the input must stay alive until hand_on.
 * hand_on empties everything, so the same object can record again.
 */
#include "endo/common/held_blocks.h"

#include "dendron/builders.h"
#include "dendron/node_text.h"

namespace velra {

// The calls recorded: a para-simmere's opening or closing, a verse block's
// and an endo-simmere's with nothing but a symbol (and a para-simmere
// closing's onym, an endo-simmere closing's genoses) and a monosim without a
// suffix are written out here; any other block or inline node is kept whole.
namespace {
// Each code opens one recorded call in calls_, and hand_on switches on it, so every value here
// must differ from all the others.
enum Call : char {
  kBlock = 'B',
  kLeafBlock = 'L',
  kOpen = 'O',
  kOpenSim = 'o',
  kClose = 'C',
  kCloseSim = 'c',
  kParagraph = 'P',
  kParagraphEnd = 'p',
  kStichoi = 'S',
  kLine = 'l',
  kLineEnd = 'e',
  kStanzaBreak = 's',
  kStichoiEnd = 'E',
  kViewedText = 'v',
  kText = 't',
  kNode = 'N',
  kLeaf = 'F',
  kGroup = 'G',
  kGroupSim = 'g',
  kGroupEnd = 'Q',
  kGroupEndSim = 'q',
  kMonosim = 'M',
  kStichoiSim = 'x',
  kStichoiEndSim = 'X',
  kAside = 'A',
  kAsideEnd = 'a',
  kLemma = 'Y',
  kLemmaEnd = 'y',
  kHypograph = 'H',
  kHypographEnd = 'h',
};
}  // namespace

// Sizes and the distances between viewed texts take a byte for every seven
// bits: most are small.
void HeldBlocks::put_size(std::size_t n) {
  // Seven bits at a time, lowest first, with the top bit set on every byte but the last. For
  // example, 300 gives 0xAC then 0x02, and anything below 128 takes a single byte.
  for (; n >= 0x80; n >>= 7) calls_ += static_cast<char>(0x80 | (n & 0x7F));
  calls_ += static_cast<char>(n);
}

void HeldBlocks::put(std::string_view s) {
  put_size(s.size());
  calls_ += s;
}

// Undoes put_size starting at `at`, leaving `at` just after the last byte. For example, 0xAC, 0x02
// gives 0x2C | 2 << 7 = 300.
std::size_t HeldBlocks::get_size(std::size_t& at) const {
  std::size_t n = 0;
  for (unsigned shift = 0;; shift += 7) {
    const auto byte = static_cast<unsigned char>(calls_[at++]);
    n |= static_cast<std::size_t>(byte & 0x7F) << shift;
    if (byte < 0x80) return n;
  }
}

// Returns a view into calls_ that stays valid only while calls_ is unchanged. The replay copies
// each one into a std::string before building a node.
std::string_view HeldBlocks::get(std::size_t& at) const {
  const std::size_t n = get_size(at);
  std::string_view s(calls_.data() + at, n);
  at += n;
  return s;
}

// The caller's block is moved away here. hand_on takes kept blocks back by a running index, so
// their order in blocks_ must match the order of their codes in calls_.
void HeldBlocks::put_block(char op, Block& block) {
  calls_ += op;
  blocks_.push_back(std::move(block));
}

void HeldBlocks::put_inline(char op, Inline& in) {
  calls_ += op;
  inlines_.push_back(std::move(in));
}

void HeldBlocks::block(Block& block) { put_block(kBlock, block); }
void HeldBlocks::leaf_block(Block& block) { put_block(kLeafBlock, block); }

void HeldBlocks::open(Block& opening) {
  const auto* sim = std::get_if<ParaSimmere>(&opening.node);
  // Written out only for a para-simmere without taxis or lemma, as code, bracket-matching byte,
  // then symbol. hand_on rebuilds it from the symbol with make_para_simmere. Any other opening is
  // kept whole.
  if (sim == nullptr || sim->taxis.state != Taxis::State::Absent || !sim->lemma.empty()) return put_block(kOpen, opening);
  calls_ += kOpenSim;
  calls_ += static_cast<char>(sim->bracket_matching);
  put(sim->symbol);
}

void HeldBlocks::close(Block& closing) {
  const auto* sim = std::get_if<ParaSimmere>(&closing.node);
  // Written out only when there is no hypograph and no genoses. The onym follows as a 0 or 1 byte
  // and, after a 1, the onym itself.
  if (sim == nullptr || !sim->hypograph.empty() || !sim->suffix.genoses.empty()) return put_block(kClose, closing);
  calls_ += kCloseSim;
  calls_ += static_cast<char>(sim->bracket_matching);
  put(sim->symbol);
  calls_ += static_cast<char>(sim->suffix.onym.has_value());
  if (sim->suffix.onym) put(*sim->suffix.onym);
}

void HeldBlocks::open_paragraph() { calls_ += kParagraph; }
void HeldBlocks::close_paragraph() { calls_ += kParagraphEnd; }
void HeldBlocks::open_stichoi(Block& opening) {
  // std::get requires the opening to hold a Stichoi. It is written out only with a symbol, no
  // taxis and no lemma.
  const auto& verse = std::get<Stichoi>(opening.node);
  if (!verse.symbol || verse.taxis.state != Taxis::State::Absent || !verse.lemma.empty())
    return put_block(kStichoi, opening);
  calls_ += kStichoiSim;
  calls_ += static_cast<char>(verse.bracket_matching);
  put(*verse.symbol);
}

void HeldBlocks::open_line() { calls_ += kLine; }
void HeldBlocks::close_line() { calls_ += kLineEnd; }
void HeldBlocks::stanza_break() { calls_ += kStanzaBreak; }
void HeldBlocks::close_stichoi(Block& closing) {
  const auto& verse = std::get<Stichoi>(closing.node);
  if (!verse.symbol || !verse.suffix.empty() || !verse.hypograph.empty()) return put_block(kStichoiEnd, closing);
  calls_ += kStichoiEndSim;
  calls_ += static_cast<char>(verse.bracket_matching);
  put(*verse.symbol);
}

void HeldBlocks::text(NodeText& text) {
  if (ViewableSource::holds(text)) {
    // Where it lies, as its distance from the end of the text viewed before
    // it (texts mostly come in the input's order): twice the distance ahead,
    // or twice the distance back and one.
    calls_ += kViewedText;
    const auto data = reinterpret_cast<std::uintptr_t>(text.data());
    // If the last view ended at address 1000, a text at 1010 is written as 20 and a text at 990 as
    // 21. The size follows, and this text's end becomes the new base.
    put_size(data >= last_view_ ? (data - last_view_) * 2 : (last_view_ - data) * 2 + 1);
    put_size(text.size());
    last_view_ = data + text.size();
  } else {
    calls_ += kText;
    put(text);
  }
}

void HeldBlocks::node(Inline& node) { put_inline(kNode, node); }
void HeldBlocks::leaf(Inline& node) {
  const auto* sim = std::get_if<Monosim>(&node.node);
  // Only a monosim with an empty suffix is written out, as symbol then param. Every other leaf is
  // kept whole.
  if (sim == nullptr || !sim->suffix.empty()) return put_inline(kLeaf, node);
  calls_ += kMonosim;
  put(sim->symbol);
  put(sim->param);
}

void HeldBlocks::open_aside() { calls_ += kAside; }
void HeldBlocks::close_aside() { calls_ += kAsideEnd; }
void HeldBlocks::open_lemma() { calls_ += kLemma; }
void HeldBlocks::close_lemma() { calls_ += kLemmaEnd; }
void HeldBlocks::open_hypograph() { calls_ += kHypograph; }
void HeldBlocks::close_hypograph() { calls_ += kHypographEnd; }

void HeldBlocks::open_group(Inline& opening) {
  const auto* sim = std::get_if<EndoSimmere>(&opening.node);
  if (sim == nullptr) return put_inline(kGroup, opening);
  calls_ += kGroupSim;
  calls_ += static_cast<char>(sim->bracket_matching);
  put(sim->symbol);
}

void HeldBlocks::close_group(Inline& closing) {
  const auto* sim = std::get_if<EndoSimmere>(&closing.node);
  // The genos count takes one byte, so a closing with more than 255 genoses, or with an onym, is
  // kept whole. Written out, 256 would read back as 0.
  if (sim == nullptr || sim->suffix.onym || sim->suffix.genoses.size() > 255) return put_inline(kGroupEnd, closing);
  calls_ += kGroupEndSim;
  calls_ += static_cast<char>(sim->bracket_matching);
  put(sim->symbol);
  calls_ += static_cast<char>(sim->suffix.genoses.size());
  for (const std::string& genos : sim->suffix.genoses) put(genos);
}

void HeldBlocks::hand_on(DocumentStream& out) {
  // block and in index blocks_ and inlines_, each advancing by one per kept node. view_end plays
  // the part last_view_ played while recording and starts from the same zero, so each distance
  // decodes against the same base.
  std::size_t block = 0;
  std::size_t in = 0;
  std::uintptr_t view_end = 0;
  auto para_simmere = [&](std::size_t& at) {
    const bool bracket_matching = calls_[at++] != 0;
    ParaSimmere sim = make_para_simmere(std::string(get(at)));
    sim.bracket_matching = bracket_matching;
    return sim;
  };
  auto stichoi = [&](std::size_t& at) {
    const bool bracket_matching = calls_[at++] != 0;
    Stichoi verse = make_stichoi(std::string(get(at)));
    verse.bracket_matching = bracket_matching;
    return Block{std::move(verse)};
  };
  auto endo_simmere = [&](std::size_t& at) {
    const bool bracket_matching = calls_[at++] != 0;
    EndoSimmere sim;
    sim.symbol = std::string(get(at));
    sim.bracket_matching = bracket_matching;
    return Inline{std::move(sim)};
  };
  for (std::size_t at = 0; at < calls_.size();) {
    switch (calls_[at++]) {
      case kBlock:
        out.block(blocks_[block++]);
        break;
      case kLeafBlock:
        out.leaf_block(blocks_[block++]);
        break;
      case kOpen:
        out.open(blocks_[block++]);
        break;
      case kOpenSim: {
        Block opening{para_simmere(at)};
        out.open(opening);
        break;
      }
      case kClose:
        out.close(blocks_[block++]);
        break;
      case kCloseSim: {
        ParaSimmere sim = para_simmere(at);
        if (calls_[at++] != 0) sim.suffix.onym = std::string(get(at));
        Block closing{std::move(sim)};
        out.close(closing);
        break;
      }
      case kParagraph:
        out.open_paragraph();
        break;
      case kParagraphEnd:
        out.close_paragraph();
        break;
      case kStichoi:
        out.open_stichoi(blocks_[block++]);
        break;
      case kStichoiSim: {
        Block opening = stichoi(at);
        out.open_stichoi(opening);
        break;
      }
      case kLine:
        out.open_line();
        break;
      case kLineEnd:
        out.close_line();
        break;
      case kStanzaBreak:
        out.stanza_break();
        break;
      case kStichoiEnd:
        out.close_stichoi(blocks_[block++]);
        break;
      case kStichoiEndSim: {
        Block closing = stichoi(at);
        out.close_stichoi(closing);
        break;
      }
      case kViewedText: {
        const std::size_t distance = get_size(at);
        // An even distance means ahead by half. An odd one means back by half, with the division
        // dropping the added one (21 / 2 = 10).
        const std::uintptr_t data = (distance & 1) == 0 ? view_end + distance / 2 : view_end - distance / 2;
        const std::size_t size = get_size(at);
        NodeText text = NodeText::view(std::string_view(reinterpret_cast<const char*>(data), size));
        view_end = data + size;
        out.text(text);
        break;
      }
      case kText: {
        NodeText text(get(at));
        out.text(text);
        break;
      }
      case kNode:
        out.node(inlines_[in++]);
        break;
      case kLeaf:
        out.leaf(inlines_[in++]);
        break;
      case kMonosim: {
        Monosim sim;
        sim.symbol = std::string(get(at));
        sim.param = std::string(get(at));
        Inline leaf{std::move(sim)};
        out.leaf(leaf);
        break;
      }
      case kGroup:
        out.open_group(inlines_[in++]);
        break;
      case kGroupSim: {
        Inline opening = endo_simmere(at);
        out.open_group(opening);
        break;
      }
      case kGroupEnd:
        out.close_group(inlines_[in++]);
        break;
      case kAside:
        out.open_aside();
        break;
      case kAsideEnd:
        out.close_aside();
        break;
      case kLemma:
        out.open_lemma();
        break;
      case kLemmaEnd:
        out.close_lemma();
        break;
      case kHypograph:
        out.open_hypograph();
        break;
      case kHypographEnd:
        out.close_hypograph();
        break;
      case kGroupEndSim: {
        Inline closing = endo_simmere(at);
        auto& genoses = std::get<EndoSimmere>(closing.node).suffix.genoses;
        // Reads the count byte, then that many genoses, in the order close_group wrote them.
        for (auto n = static_cast<unsigned char>(calls_[at++]); n > 0; --n) genoses.push_back(std::string(get(at)));
        out.close_group(closing);
        break;
      }
    }
  }
  // Zeroing last_view_ matches view_end's zero start, so the next recording decodes correctly.
  calls_.clear();
  blocks_.clear();
  inlines_.clear();
  last_view_ = 0;
}

}  // namespace velra

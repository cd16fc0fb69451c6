#include "parser/plero.h"

#include <map>
#include <utility>
#include <vector>

#include "dendron/writer.h"
#include "lib/limits.h"

namespace velra {

namespace {

const Glossa* glossa_for(const Dialektos& d, const std::optional<std::string>& lang) {
  if (!lang) return nullptr;
  auto it = d.glossai.find(*lang);
  return it == d.glossai.end() ? nullptr : &it->second;
}

// The failure is handed back, not thrown: a respelling done while the
// parser reads on must let the parser's own errors come first.
std::optional<CoreError> respell_symbol(std::string& symbol, const Dialektos& d, const Glossa* glossa) {
  auto sim = d.sims.find(symbol);
  if (sim == d.sims.end()) return make_error(ErrorKind::UndefinedSim, symbol);
  const std::string* name = &sim->second.name;
  if (glossa != nullptr) {
    auto entry = glossa->find(symbol);
    if (entry != glossa->end()) name = &entry->second;
  }
  // The parser reads a braced name back through this lookup, so the name
  // must lead to this very symbol.
  NameLookup back = find_symbol_for_name(d, *name);
  if (back.kind != NameLookup::Kind::Found || back.sim->symbol != symbol)
    return make_error(ErrorKind::Message,
                      "sim name `" + *name + "` is not unambiguously addressable in `" + d.id + "`");
  std::string braced;
  braced.reserve(name->size() + 2);
  braced += '{';
  braced += *name;
  braced += '}';
  symbol = std::move(braced);
  return std::nullopt;
}

// Respells the symbols of one dialektos, remembering each answer: a document
// uses few symbols many times.
class Speller {
 public:
  Speller(const Dialektos& d, const std::optional<std::string>& lang) : d_(d), glossa_(glossa_for(d, lang)) {}

  std::optional<CoreError> spell(std::string& symbol) {
    auto hit = memo_.find(symbol);
    if (hit != memo_.end()) {
      symbol = hit->second;
      return std::nullopt;
    }
    std::string original = symbol;
    if (std::optional<CoreError> error = respell_symbol(symbol, d_, glossa_)) return error;
    memo_.emplace(std::move(original), symbol);
    return std::nullopt;
  }

 private:
  const Dialektos& d_;
  const Glossa* glossa_;
  std::map<std::string, std::string> memo_;
};

// Walks a lemma or hypograph in document order with the lists still to be
// walked on a heap stack, innermost last: nesting costs no stack frames.
struct LineWalk {
  struct Pending {
    Inlines* inlines;
    std::size_t depth;
    std::size_t next = 0;
    bool entered = false;
  };
  std::vector<Pending> pending;

  // The first failure, where the walk stops: an error, or `too_deep`.
  bool walk(Inlines& list, Speller& sp, std::optional<CoreError>& error, bool& too_deep) {
    pending.push_back(Pending{&list, 1});
    while (!pending.empty()) {
      Pending& top = pending.back();
      if (!top.entered) {
        top.entered = true;
        if (top.depth > kMaxNestingDepth + 1) {
          too_deep = true;
          pending.clear();
          return false;
        }
      }
      if (top.next == top.inlines->size()) {
        pending.pop_back();
        continue;
      }
      Inline& in = (*top.inlines)[top.next++];
      const std::size_t depth = top.depth;
      if (auto* e = std::get_if<EndoSimmere>(&in.node)) {
        error = sp.spell(e->symbol);
        pending.push_back(Pending{&e->children, depth + 1});
      } else if (auto* g = std::get_if<EndoDiaphane>(&in.node)) {
        pending.push_back(Pending{&g->children, depth + 1});
      } else if (auto* m = std::get_if<Monosim>(&in.node)) {
        error = sp.spell(m->symbol);
      } else if (auto* x = std::get_if<Deixis>(&in.node)) {
        error = sp.spell(x->symbol);
      }
      // Axiomas keep their symbols; the rest carries none.
      if (error) {
        pending.clear();
        return false;
      }
    }
    return true;
  }
};

std::optional<CoreError> missing_glossa(const Dialektos& dialektos, const std::optional<std::string>& lang) {
  if (lang && dialektos.glossai.find(*lang) == dialektos.glossai.end())
    return make_error(ErrorKind::UnresolvedDialektos, dialektos.id + "." + *lang + ".glossa");
  return std::nullopt;
}

}  // namespace

struct RespellStream::State {
  DocumentStream& next;
  const std::optional<std::string>& lang;
  const DialektosResolver& resolve;
  std::optional<Speller> sp;                   // the document's own symbols
  std::map<std::string, Speller> englossis;    // each englossis dialektos's, by id
  LineWalk line_walk;
  // The first failure; nothing is handed on after it.
  std::optional<CoreError> error;
  bool too_deep = false;
  bool failed = false;
  // The lists of blocks open, innermost last: each with the speller of its
  // blocks (none inside an axioma, which keeps its symbols) and its depth
  // among the lists of blocks.
  struct Level {
    Speller* sp;
    std::size_t depth;
  };
  std::vector<Level> levels;
  // The groups open in the paragraph or line being read, as their lists'
  // depth, counted from the flow's own list (1); inside an axioma group,
  // which keeps its symbols, how many groups are open in it.
  std::size_t group_depth = 1;
  std::size_t in_axioma = 0;

  State(DocumentStream& n, const std::optional<std::string>& l, const DialektosResolver& r)
      : next(n), lang(l), resolve(r) {}

  Speller* block_speller() const { return levels.back().sp; }
  // Where inlines of the flow being read are respelled; none in an axioma.
  Speller* inline_speller() const { return in_axioma > 0 ? nullptr : levels.back().sp; }

  // False once failed.
  bool spell(Speller* speller, std::string& symbol) {
    if (failed) return false;
    if (speller == nullptr) return true;
    if ((error = speller->spell(symbol))) failed = true;
    return !failed;
  }
  bool spell_line(Speller* speller, Inlines& inlines) {
    if (failed) return false;
    if (speller == nullptr) return true;
    if (!line_walk.walk(inlines, *speller, error, too_deep)) failed = true;
    return !failed;
  }
  // A list of blocks opens inside the innermost one, with `speller`; the
  // depth counts only where it is respelled.
  bool enter(Speller* speller) {
    const std::size_t depth = levels.back().depth + 1;
    levels.push_back(Level{speller, depth});
    if (speller != nullptr && depth > kMaxNestingDepth + 1) {
      too_deep = true;
      failed = true;
    }
    return !failed;
  }
  Speller& englossis_speller(const std::string& id) {
    auto it = englossis.find(id);
    if (it == englossis.end()) it = englossis.try_emplace(id, resolve(id), lang).first;
    return it->second;
  }
};

RespellStream::RespellStream(DocumentStream& next, const std::optional<std::string>& lang,
                             const DialektosResolver& resolve)
    : s_(std::make_unique<State>(next, lang, resolve)) {}

RespellStream::~RespellStream() = default;

bool RespellStream::failed() const { return s_->failed; }

void RespellStream::header(const Document& doc) {
  State& s = *s_;
  s.next.header(doc);
  const Dialektos& dialektos = s.resolve(doc.dialektos_id);
  s.sp.emplace(dialektos, s.lang);
  s.levels.assign(1, State::Level{&*s.sp, 1});
  if ((s.error = missing_glossa(dialektos, s.lang))) s.failed = true;
}

void RespellStream::leaf_block(Block& block) {
  // A leaf block carries no symbol.
  if (!s_->failed) s_->next.leaf_block(block);
}

void RespellStream::open(Block& opening) {
  State& s = *s_;
  if (s.failed) return;
  Speller* sp = s.block_speller();
  Speller* inner = sp;
  if (auto* p = std::get_if<ParaSimmere>(&opening.node)) {
    if (!s.spell(sp, p->symbol) || !s.spell_line(sp, p->lemma)) return;
  } else if (auto* e = std::get_if<Englossis>(&opening.node)) {
    // Its contents are written in the englossis's own dialektos and read
    // back against it, so they are spelled with its names.
    if (sp != nullptr) inner = &s.englossis_speller(e->dialektos_id);
  } else if (std::holds_alternative<ParaAxioma>(opening.node)) {
    inner = nullptr;
  }
  if (!s.enter(inner)) return;
  s.next.open(opening);
}

void RespellStream::close(Block& closing) {
  State& s = *s_;
  if (s.failed) return;
  s.levels.pop_back();
  // Only what the closer line gives is left: a para-simmere's hypograph.
  if (auto* p = std::get_if<ParaSimmere>(&closing.node))
    if (!s.spell_line(s.block_speller(), p->hypograph)) return;
  s.next.close(closing);
}

void RespellStream::open_paragraph() {
  State& s = *s_;
  if (s.failed) return;
  s.group_depth = 1;
  s.in_axioma = 0;
  s.next.open_paragraph();
}

void RespellStream::close_paragraph() {
  if (!s_->failed) s_->next.close_paragraph();
}

void RespellStream::open_stichoi(Block& opening) {
  State& s = *s_;
  if (s.failed) return;
  auto& v = std::get<Stichoi>(opening.node);
  Speller* sp = s.block_speller();
  if (v.symbol && !s.spell(sp, *v.symbol)) return;
  if (!s.spell_line(sp, v.lemma)) return;
  s.next.open_stichoi(opening);
}

void RespellStream::open_line() {
  State& s = *s_;
  if (s.failed) return;
  s.group_depth = 1;
  s.in_axioma = 0;
  s.next.open_line();
}

void RespellStream::close_line() {
  if (!s_->failed) s_->next.close_line();
}

void RespellStream::stanza_break() {
  if (!s_->failed) s_->next.stanza_break();
}

// A lemma (after its container has opened) or a hypograph (after it has
// closed) is spelled as any flow of the list its container stands in, or
// of the container, which is spelled alike.
void RespellStream::open_lemma() {
  State& s = *s_;
  if (s.failed) return;
  s.group_depth = 1;
  s.in_axioma = 0;
  s.next.open_lemma();
}

void RespellStream::close_lemma() {
  if (!s_->failed) s_->next.close_lemma();
}

void RespellStream::open_hypograph() {
  State& s = *s_;
  if (s.failed) return;
  s.group_depth = 1;
  s.in_axioma = 0;
  s.next.open_hypograph();
}

void RespellStream::close_hypograph() {
  if (!s_->failed) s_->next.close_hypograph();
}

void RespellStream::open_aside() {
  if (!s_->failed) s_->next.open_aside();
}

void RespellStream::close_aside() {
  if (!s_->failed) s_->next.close_aside();
}

void RespellStream::close_stichoi(Block& closing) {
  State& s = *s_;
  if (s.failed) return;
  if (!s.spell_line(s.block_speller(), std::get<Stichoi>(closing.node).hypograph)) return;
  s.next.close_stichoi(closing);
}

void RespellStream::text(NodeText& text) {
  if (!s_->failed) s_->next.text(text);
}

void RespellStream::leaf(Inline& node) {
  State& s = *s_;
  if (s.failed) return;
  Speller* sp = s.inline_speller();
  if (auto* m = std::get_if<Monosim>(&node.node)) {
    if (!s.spell(sp, m->symbol)) return;
  } else if (auto* x = std::get_if<Deixis>(&node.node)) {
    if (!s.spell(sp, x->symbol)) return;
  }
  s.next.leaf(node);
}

void RespellStream::open_group(Inline& opening) {
  State& s = *s_;
  if (s.failed) return;
  // Inside an axioma (of blocks or of inlines) nothing is respelled.
  if (s.in_axioma > 0) {
    ++s.in_axioma;
  } else if (Speller* sp = s.levels.back().sp) {
    if (std::holds_alternative<EndoAxioma>(opening.node)) {
      s.in_axioma = 1;
    } else {
      if (auto* e = std::get_if<EndoSimmere>(&opening.node))
        if (!s.spell(sp, e->symbol)) return;
      if (++s.group_depth > kMaxNestingDepth + 1) {
        s.too_deep = true;
        s.failed = true;
        return;
      }
    }
  }
  s.next.open_group(opening);
}

void RespellStream::close_group(Inline& closing) {
  State& s = *s_;
  if (s.failed) return;
  if (s.in_axioma > 0)
    --s.in_axioma;
  else if (s.levels.back().sp != nullptr)
    --s.group_depth;
  s.next.close_group(closing);
}

void RespellStream::fail() {
  State& s = *s_;
  if (s.error) raise(std::move(*s.error));
  raise_too_deep("document");
}

}  // namespace velra

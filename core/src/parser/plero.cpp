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

// Walks the tree in document order with the lists still to be walked on a
// heap stack, innermost last: nesting costs no stack frames.
struct Walk {
  Walk(const std::optional<std::string>& l, EnglossisDialektoi* i) : lang(l), inner(i) {}

  // A list of blocks or of inlines, with the speller of its symbols and its
  // depth among the lists of its kind.
  struct Pending {
    Blocks* blocks;
    Inlines* inlines;
    Speller* sp;
    std::size_t depth;
    std::size_t next = 0;
    bool entered = false;
  };

  const std::optional<std::string>& lang;
  EnglossisDialektoi* inner;  // null where no englossis can occur
  std::map<std::string, Speller> inner_spellers;
  std::vector<Pending> pending;
  // The first failure; the walk stops there.
  std::optional<CoreError> error;
  bool too_deep = false;

  void spell(Speller& sp, std::string& symbol) {
    if (error) return;
    error = sp.spell(symbol);
  }

  Speller& speller_for_englossis(const std::string& id) {
    auto it = inner_spellers.find(id);
    if (it == inner_spellers.end()) it = inner_spellers.try_emplace(id, inner->get(id), lang).first;
    return it->second;
  }

  void later(Blocks& list, Speller& sp, std::size_t depth) { pending.push_back(Pending{&list, nullptr, &sp, depth}); }
  void later(Inlines& list, Speller& sp, std::size_t depth) { pending.push_back(Pending{nullptr, &list, &sp, depth}); }

  void visit(Inline& in, Speller& sp, std::size_t depth) {
    if (auto* s = std::get_if<EndoSimmere>(&in.node)) {
      spell(sp, s->symbol);
      later(s->children, sp, depth + 1);
    } else if (auto* g = std::get_if<EndoDiaphane>(&in.node)) {
      later(g->children, sp, depth + 1);
    } else if (auto* m = std::get_if<Monosim>(&in.node)) {
      spell(sp, m->symbol);
    } else if (auto* x = std::get_if<Deixis>(&in.node)) {
      spell(sp, x->symbol);
    }
    // Axiomas keep their symbols; the rest carries none.
  }

  // The lists of a block are pushed last first, so that they are walked in
  // document order.
  void visit(Block& b, Speller& sp, std::size_t depth) {
    if (auto* p = std::get_if<Paragraph>(&b.node)) {
      later(p->inlines, sp, 1);
    } else if (auto* s = std::get_if<ParaSimmere>(&b.node)) {
      spell(sp, s->symbol);
      later(s->hypograph, sp, 1);
      later(s->children, sp, depth + 1);
      later(s->lemma, sp, 1);
    } else if (auto* t = std::get_if<Stichoi>(&b.node)) {
      if (t->symbol) spell(sp, *t->symbol);
      later(t->hypograph, sp, 1);
      for (auto stanza = t->stanzas.rbegin(); stanza != t->stanzas.rend(); ++stanza)
        for (auto line = stanza->rbegin(); line != stanza->rend(); ++line) later(*line, sp, 1);
      later(t->lemma, sp, 1);
    } else if (auto* d = std::get_if<Diaphane>(&b.node)) {
      later(d->children, sp, depth + 1);
    } else if (auto* e = std::get_if<Englossis>(&b.node)) {
      // The contents are written in the englossis's own dialektos and are
      // read back against it, so they are spelled with its names.
      later(e->children, speller_for_englossis(e->dialektos_id), depth + 1);
    }
    // Axiomas keep their symbols; the rest carries none.
  }

  // False at the first failure (`error` or `too_deep`).
  bool blocks(Blocks& list, Speller& sp, std::size_t depth = 1) {
    if (error || too_deep) return false;
    later(list, sp, depth);
    return walk();
  }
  // A paragraph's top-level inlines stand where its block's would.
  bool paragraph_inlines(Inlines& list, Speller& sp, std::size_t from) {
    if (error || too_deep) return false;
    later(list, sp, 1);
    pending.back().next = from;
    return walk();
  }

  bool walk() {
    while (!pending.empty()) {
      if (error) {
        pending.clear();
        return false;
      }
      Pending& top = pending.back();
      if (!top.entered) {
        top.entered = true;
        if (top.depth > kMaxNestingDepth + 1) {
          too_deep = true;
          pending.clear();
          return false;
        }
      }
      Speller& sp_here = *top.sp;
      const std::size_t depth = top.depth;
      if (top.blocks != nullptr) {
        if (top.next == top.blocks->size()) {
          pending.pop_back();
          continue;
        }
        visit((*top.blocks)[top.next++], sp_here, depth);
      } else {
        if (top.next == top.inlines->size()) {
          pending.pop_back();
          continue;
        }
        visit((*top.inlines)[top.next++], sp_here, depth);
      }
    }
    return !error;
  }

  [[noreturn]] void fail() {
    if (error) raise(std::move(*error));
    raise_too_deep("document");
  }
};

std::optional<CoreError> missing_glossa(const Dialektos& dialektos, const std::optional<std::string>& lang) {
  if (lang && dialektos.glossai.find(*lang) == dialektos.glossai.end())
    return make_error(ErrorKind::UnresolvedDialektos, dialektos.id + "." + *lang + ".glossa");
  return std::nullopt;
}

}  // namespace

struct Respeller::State {
  EnglossisDialektoi inner;
  Walk walk;
  Speller sp;
  // The lists being read, innermost last: each with the speller of its
  // blocks (none inside an axioma, which keeps its symbols) and its depth
  // among the lists of blocks.
  struct Level {
    Speller* sp;
    std::size_t depth;
  };
  std::vector<Level> levels;

  State(const Dialektos& d, const std::optional<std::string>& lang, const DialektosResolver& resolve)
      : inner(resolve), walk(lang, &inner), sp(d, lang), levels{{&sp, 1}} {}
};

Respeller::Respeller(const Dialektos& dialektos, const std::optional<std::string>& lang,
                     const DialektosResolver& resolve)
    : glossa_error_(missing_glossa(dialektos, lang)),
      state_(std::make_unique<State>(dialektos, lang, resolve)) {}

Respeller::~Respeller() = default;

bool Respeller::respell(Blocks& blocks) {
  const State::Level& level = state_->levels.back();
  if (level.sp == nullptr) return !glossa_error_;
  return !glossa_error_ && state_->walk.blocks(blocks, *level.sp, level.depth);
}

bool Respeller::respell_inlines(Inlines& inlines, std::size_t from) {
  Speller* sp = state_->levels.back().sp;
  if (sp == nullptr) return !glossa_error_;
  return !glossa_error_ && state_->walk.paragraph_inlines(inlines, *sp, from);
}

bool Respeller::respell_opening(Block& opening) {
  if (glossa_error_) return false;
  const State::Level level = state_->levels.back();
  if (level.sp == nullptr || std::holds_alternative<ParaAxioma>(opening.node)) {
    state_->levels.push_back(State::Level{nullptr, level.depth + 1});
    return true;
  }
  // As one block of its list: its symbol and lemma now.
  Blocks one;
  one.push_back(std::move(opening));
  const bool done = state_->walk.blocks(one, *level.sp, level.depth);
  opening = std::move(one.front());
  if (!done) return false;
  const auto* e = std::get_if<Englossis>(&opening.node);
  Speller* inner = e ? &state_->walk.speller_for_englossis(e->dialektos_id) : level.sp;
  state_->levels.push_back(State::Level{inner, level.depth + 1});
  return true;
}

bool Respeller::respell_closing(Block& closed) {
  if (glossa_error_) return false;
  state_->levels.pop_back();
  // Only what the closer line gives is left: a para-simmere's hypograph.
  auto* p = std::get_if<ParaSimmere>(&closed.node);
  Speller* sp = state_->levels.back().sp;
  return p == nullptr || sp == nullptr || state_->walk.paragraph_inlines(p->hypograph, *sp, 0);
}

void Respeller::fail() {
  if (glossa_error_) raise(std::move(*glossa_error_));
  state_->walk.fail();
}

}  // namespace velra

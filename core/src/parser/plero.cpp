#include "parser/plero.h"

#include <utility>

#include "dendron/writer.h"
#include "lib/limits.h"

namespace velra {

const Dialektos& EnglossisDialektoi::get(const std::string& id) {
  auto it = resolved_.find(id);
  if (it == resolved_.end()) it = resolved_.emplace(id, resolve_(id)).first;
  return it->second;
}

namespace {

const Glossa* glossa_for(const Dialektos& d, const std::optional<std::string>& lang) {
  if (!lang) return nullptr;
  auto it = d.glossai.find(*lang);
  return it == d.glossai.end() ? nullptr : &it->second;
}

void respell_symbol(std::string& symbol, const Dialektos& d, const Glossa* glossa) {
  auto sim = d.sims.find(symbol);
  if (sim == d.sims.end()) raise(ErrorKind::UndefinedSim, symbol);
  const std::string* name = &sim->second.name;
  if (glossa != nullptr) {
    auto entry = glossa->find(symbol);
    if (entry != glossa->end()) name = &entry->second;
  }
  // The parser reads a braced name back through this lookup, so the name
  // must lead to this very symbol.
  NameLookup back = find_symbol_for_name(d, *name);
  if (back.kind != NameLookup::Kind::Found || back.sim->symbol != symbol)
    raise(ErrorKind::Message,
          "sim name `" + *name + "` is not unambiguously addressable in `" + d.id + "`");
  std::string braced;
  braced.reserve(name->size() + 2);
  braced += '{';
  braced += *name;
  braced += '}';
  symbol = std::move(braced);
}

// Respells the symbols of one dialektos, remembering each answer: a document
// uses few symbols many times.
class Speller {
 public:
  Speller(const Dialektos& d, const std::optional<std::string>& lang) : d_(d), glossa_(glossa_for(d, lang)) {}

  void spell(std::string& symbol) {
    auto hit = memo_.find(symbol);
    if (hit != memo_.end()) {
      symbol = hit->second;
      return;
    }
    std::string original = symbol;
    respell_symbol(symbol, d_, glossa_);
    memo_.emplace(std::move(original), symbol);
  }

 private:
  const Dialektos& d_;
  const Glossa* glossa_;
  std::map<std::string, std::string> memo_;
};

struct Walk {
  Walk(const std::optional<std::string>& l, EnglossisDialektoi* i) : lang(l), inner(i) {}

  const std::optional<std::string>& lang;
  EnglossisDialektoi* inner;  // null where no englossis can occur
  std::map<std::string, Speller> inner_spellers;
  std::size_t block_depth = 0;
  std::size_t inline_depth = 0;

  void inlines(Inlines& list, Speller& sp) {
    DepthGuard guard(inline_depth, "document", kMaxNestingDepth + 1);
    for (Inline& in : list) {
      if (auto* s = std::get_if<EndoSimmere>(&in.node)) {
        sp.spell(s->symbol);
        inlines(s->children, sp);
      } else if (auto* g = std::get_if<EndoDiaphane>(&in.node)) {
        inlines(g->children, sp);
      } else if (auto* m = std::get_if<Monosim>(&in.node)) {
        sp.spell(m->symbol);
      } else if (auto* x = std::get_if<Deixis>(&in.node)) {
        sp.spell(x->symbol);
      }
      // Axiomas keep their symbols; the rest carries none.
    }
  }

  Speller& speller_for_englossis(const std::string& id) {
    auto it = inner_spellers.find(id);
    if (it == inner_spellers.end()) it = inner_spellers.try_emplace(id, inner->get(id), lang).first;
    return it->second;
  }

  void blocks(Blocks& list, Speller& sp) {
    DepthGuard guard(block_depth, "document", kMaxNestingDepth + 1);
    for (Block& b : list) {
      if (auto* p = std::get_if<Paragraph>(&b.node)) {
        inlines(p->inlines, sp);
      } else if (auto* s = std::get_if<ParaSimmere>(&b.node)) {
        sp.spell(s->symbol);
        inlines(s->lemma, sp);
        blocks(s->children, sp);
        inlines(s->hypograph, sp);
      } else if (auto* t = std::get_if<Stichoi>(&b.node)) {
        if (t->symbol) sp.spell(*t->symbol);
        inlines(t->lemma, sp);
        for (Stanza& stanza : t->stanzas)
          for (Inlines& line : stanza) inlines(line, sp);
        inlines(t->hypograph, sp);
      } else if (auto* d = std::get_if<Diaphane>(&b.node)) {
        blocks(d->children, sp);
      } else if (auto* e = std::get_if<Englossis>(&b.node)) {
        // The contents are written in the englossis's own dialektos and are
        // read back against it, so they are spelled with its names.
        blocks(e->children, speller_for_englossis(e->dialektos_id));
      }
      // Axiomas keep their symbols; the rest carries none.
    }
  }
};

}  // namespace

void plero_blocks(Blocks& blocks, const Dialektos& dialektos, const std::optional<std::string>& lang,
                  const DialektosResolver& resolve) {
  EnglossisDialektoi inner(resolve);
  Walk walk(lang, &inner);
  Speller sp(dialektos, lang);
  walk.blocks(blocks, sp);
}

std::string plero_document(const Document& doc, const Dialektos& dialektos,
                           const std::optional<std::string>& lang, const DialektosResolver& resolve) {
  if (lang && dialektos.glossai.find(*lang) == dialektos.glossai.end())
    raise(ErrorKind::UnresolvedDialektos, dialektos.id + "." + *lang + ".glossa");
  Document copy = doc;
  plero_blocks(copy.blocks, dialektos, lang, resolve);
  return write_document_text(copy);
}

}  // namespace velra

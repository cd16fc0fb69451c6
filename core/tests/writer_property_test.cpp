// The writer's promise over generated documents: for every document that
// check accepts, brachy's text is accepted, reads back as the same tree and
// is a fixed point. Documents are made in every standard dialektos and in
// generated definitions whose symbols run into each other, in both
// spellings, with empty groups, line breaks, blanks, suffixes, comments and
// joiners around openers and closers.
//
// VELRA_PROPERTY_DOCS sets how many documents are made (a campaign runs a
// million or more), VELRA_PROPERTY_SEED the first seed.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "dendron/call_context.h"
#include "dendron/compare.h"
#include "dendron/writer.h"
#include "dialektos/lexical.h"
#include "dialektos/resolve.h"
#include "dialektos/std_catalogue.h"
#include "lib/error.h"
#include "roads/roads.h"
#include "roads/source.h"

using namespace velra;

namespace {

long env_number(const char* name, long fallback) {
  const char* v = std::getenv(name);
  return v && *v ? std::strtol(v, nullptr, 10) : fallback;
}

// What the generator needs of a sim.
struct GenSim {
  std::string name, symbol, closer;  // closer: the episymbol
  enum Kind { Endo, Grammata, Stichos, Mono } kind;
  Presence taxis = Presence::Unsupported, lemma = Presence::Unsupported, hypograph = Presence::Unsupported;
};

std::vector<GenSim> sims_of(const Dialektos& d) {
  std::vector<GenSim> out;
  for (const auto& [symbol, sim] : d.sims) {
    GenSim g{sim.name, symbol, make_episymbol(symbol, sim.bracket_matching), GenSim::Endo};
    if (const auto* p = std::get_if<ParaForm>(&sim.form)) {
      g.kind = p->body == SimBody::Grammata ? GenSim::Grammata : GenSim::Stichos;
      g.taxis = p->taxis;
      g.lemma = p->lemma;
      g.hypograph = p->hypograph;
    } else if (std::holds_alternative<MonoForm>(sim.form)) {
      g.kind = GenSim::Mono;
    }
    out.push_back(std::move(g));
  }
  return out;
}

class Generator {
 public:
  explicit Generator(std::uint64_t seed) : rng_(seed) {}

  std::size_t below(std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng_); }
  bool chance(int percent) { return below(100) < static_cast<std::size_t>(percent); }
  template <class T>
  const T& pick(const std::vector<T>& v) {
    return v[below(v.size())];
  }

  // A definition whose symbols are built from a few characters, many of
  // them prefixes of others, some beginning with "(", some names shared.
  std::string definition() {
    static const std::vector<std::string> chars = {"*", "-", ":", "(", "[", "<", "=", "#", "%",
                                                   "^", "~", "!", "+", "|", ".", ")", "'", "_"};
    std::vector<std::string> symbols;
    const std::size_t n = 3 + below(8);
    std::string text = "@@@!velra\n\n";
    for (std::size_t i = 0; i < n; ++i) {
      std::string sym = !symbols.empty() && chance(60) ? pick(symbols) + pick(chars) : pick(chars);
      if (chance(20)) sym += pick(chars);
      if (std::find(symbols.begin(), symbols.end(), sym) != symbols.end()) continue;
      symbols.push_back(sym);
      std::string name = chance(10) && i > 0 ? "s0" : "s" + std::to_string(i);
      bool bm = chance(70);
      std::string epi = make_episymbol(sym, bm);
      text += "@=== " + name + "\n";
      switch (below(4)) {
        case 0:
          text += "@" + sym + " grammata " + epi + "@\n";
          break;
        case 1:
          text += "@" + sym + "(key)\n";
          break;
        default: {
          static const std::vector<std::string> taxis = {"", "(taxis)", "[(taxis)]"};
          static const std::vector<std::string> lemma = {"", " lemma", " [lemma]"};
          static const std::vector<std::string> hypo = {"", " hypograph", " [hypograph]"};
          text += "@" + sym + pick(taxis) + pick(lemma) + "\n" + (chance(70) ? "grammata" : "stichos") + "\n" +
                  epi + "@" + pick(hypo) + "\n";
        }
      }
      text += "===@\n\n";
    }
    return text;
  }

  std::string document(const std::string& id, const std::vector<GenSim>& sims, const std::vector<GenSim>& other,
                       const std::string& other_id) {
    sims_ = &sims;
    other_ = &other;
    other_id_ = other_id;
    std::string text = "@@@!" + id + "\n\n";
    const std::size_t n = 1 + below(4);
    for (std::size_t i = 0; i < n; ++i) {
      if (i > 0) text += chance(80) ? "\n\n" : "\n";
      text += block(0, "");
    }
    if (chance(50)) text += '\n';
    return text;
  }

 private:
  std::string token(const GenSim& s) { return chance(25) ? "{" + s.name + "}" : s.symbol; }
  std::string closer(const GenSim& s, const std::string& tok) { return tok[0] == '{' ? tok : s.closer; }

  const GenSim* sim_of(GenSim::Kind kind) {
    std::vector<const GenSim*> found;
    for (const GenSim& s : *sims_)
      if (s.kind == kind) found.push_back(&s);
    return found.empty() ? nullptr : found[below(found.size())];
  }
  const GenSim* para_sim() {
    const GenSim* s = sim_of(chance(70) ? GenSim::Grammata : GenSim::Stichos);
    return s ? s : sim_of(GenSim::Grammata);
  }

  std::string suffix() {
    static const std::vector<std::string> suffixes = {"", "", "", "(o)", ".g", ".s", "(o).g.h", ".g-h", "|", ".x|"};
    return pick(suffixes);
  }

  // Text pieces, many of them the characters symbols and suffixes are made of.
  std::string word() {
    static const std::vector<std::string> words = {"a", "b c", "x", " ", "  ", "\n", "-", "s", "S", ".", ".x", "(",
                                                   "(x)", "|", "\\@", "\\|", "\\", "1", "(1)", "\t", "\r\n", " \n "};
    if (chance(25) && !sims_->empty()) {
      const GenSim& s = pick(*sims_);
      return chance(50) ? s.symbol.substr(0, 1 + below(s.symbol.size())) : s.closer;
    }
    return pick(words);
  }

  std::string inlines(int depth, std::size_t max = 6) {
    std::string out;
    const std::size_t n = below(max + 1);
    for (std::size_t i = 0; i < n; ++i) out += piece(depth);
    return out;
  }

  std::string piece(int depth) {
    const std::size_t k = below(depth > 3 ? 3 : 20);
    switch (k) {
      case 0:
      case 1:
      case 2:
        return word();
      case 3:
      case 4:
      case 5:
        if (const GenSim* s = sim_of(GenSim::Endo)) {
          std::string tok = token(*s);
          return "@" + tok + (chance(25) ? std::string() : inlines(depth + 1, 3)) + closer(*s, tok) + "@" + suffix();
        }
        return word();
      case 6:
      case 7:
        if (const GenSim* s = para_sim()) {
          static const std::vector<std::string> onyms = {"1", "12", "b", "a.b", "007"};
          return "@" + token(*s) + "(" + pick(onyms) + ")" + suffix();
        }
        return word();
      case 8:
        if (const GenSim* s = sim_of(GenSim::Mono)) {
          static const std::vector<std::string> params = {"x", "1", "*", "(", "-", "a-b", ":"};
          return "@" + token(*s) + "(" + pick(params) + ")" + suffix();
        }
        return word();
      case 9:
        return chance(50) ? "@(o)" : "@(\"v:1\")" + suffix();
      case 10:
        return "@@\"" + std::string(chance(50) ? "co de" : "") + "\"@@" + suffix();
      case 11:
        return "@@." + inlines(depth + 1, 3) + ".@@" + suffix();
      case 12:
        return "@@:" + inlines(depth + 1, 2) + ":@@(o)";
      case 13:
        return chance(50) ? "@@(:r:)" : "@@+(:r:)";
      case 14:
        return chance(50) ? "@@@/ c /@@@" : "@@@//@@@";
      case 15:
        return "@@/ c\n";
      case 16:
        return "|";
      default:
        return word();
    }
  }

  // One line: a lemma, hypograph or stichos line.
  std::string line(int depth) {
    std::string s = inlines(depth, 4);
    for (char& c : s)
      if (c == '\n' || c == '\r') c = ' ';
    std::size_t at;
    while ((at = s.find("@@/")) != std::string::npos) s.erase(at, 3);
    return s;
  }

  std::string block(int depth, const std::string& /*parent*/) {
    const std::size_t k = below(depth > 2 ? 3 : 12);
    if (k <= 3) return inlines(depth, 8) + (chance(30) ? "\n" + inlines(depth, 4) : std::string());
    if (k <= 7) {
      const GenSim* s = para_sim();
      if (s == nullptr) return inlines(depth);
      std::string tok = token(*s);
      std::string out = "@" + tok;
      bool taxis = s->taxis == Presence::Required || (s->taxis == Presence::Optional && chance(50)) || chance(5);
      if (taxis) out += chance(20) ? "()" : "(" + std::to_string(below(20)) + ")";
      if (s->lemma == Presence::Required || (s->lemma == Presence::Optional && chance(60)) || chance(5))
        out += " " + line(depth + 1);
      out += "\n";
      if (s->kind == GenSim::Stichos) {
        const std::size_t lines = below(5);
        for (std::size_t i = 0; i < lines; ++i) out += chance(20) ? "\n" : line(depth + 1) + "\n";
      } else {
        const std::size_t children = below(3);
        for (std::size_t i = 0; i < children; ++i) out += block(depth + 1, closer(*s, tok)) + "\n\n";
      }
      out += closer(*s, tok) + "@" + suffix();
      if (s->hypograph == Presence::Required || (s->hypograph == Presence::Optional && chance(50)) || chance(5))
        out += " " + line(depth + 1);
      return out;
    }
    switch (k) {
      case 8:
        return "@@@.\n" + block(depth + 1, ".@@@") + "\n.@@@" + suffix();
      case 9:
        return chance(50) ? "@@@/ c /@@@" : "@@@\"\nx\n  \"@@@ y\n\"@@@" + suffix();
      case 10:
        if (!other_->empty()) {
          std::swap(sims_, other_);
          std::string inner = block(depth + 1, "!@@@");
          std::swap(sims_, other_);
          return "@@@!(" + other_id_ + ")\n" + inner + "\n!@@@" + suffix();
        }
        return inlines(depth);
      default:
        return chance(50) ? "@@@@(x.png)" : "@@@(:r:)";
    }
  }

  std::mt19937_64 rng_;
  const std::vector<GenSim>* sims_ = nullptr;
  const std::vector<GenSim>* other_ = nullptr;
  std::string other_id_;
};

struct Outcome {
  std::size_t accepted = 0;
  std::vector<std::string> failures;
};

Document read_tree(const std::string& text, const std::string& path, CallDialektoi& dialektoi) {
  ParseOptions options;
  options.outline_entries = false;
  return std::move(parse_document_only(text, path, dialektoi, options).document);
}

// The promise for one text; a failure is recorded with the text.
void check_promise(const std::string& text, const std::string& path, Outcome& outcome) {
  try {
    if (roads::check(text, path) != "document") return;
  } catch (const CoreError&) {
    return;
  }
  ++outcome.accepted;
  auto fail = [&](const std::string& why) {
    if (outcome.failures.size() < 20) outcome.failures.push_back(why + "\n  source: " + testing::PrintToString(text));
  };
  std::string written;
  try {
    written = roads::brachy(text, path);
  } catch (const CoreError& e) {
    // Only a sim without a name of its own may keep a node from being written.
    if (display_core_error(e).find("has no name of its own") == std::string::npos)
      fail("brachy refuses: " + display_core_error(e));
    return;
  }
  try {
    roads::check(written, path);
  } catch (const CoreError& e) {
    return fail("check refuses brachy's text " + testing::PrintToString(written) + ": " + display_core_error(e));
  }
  std::string again = roads::brachy(written, path);
  if (again != written)
    return fail("brachy is no fixed point: " + testing::PrintToString(written) + " -> " + testing::PrintToString(again));
  CallScope call;
  CallDialektoi dialektoi(path_parent_dir(path));
  std::string diff = tree_difference(read_tree(text, path, dialektoi), read_tree(written, path, dialektoi));
  if (!diff.empty()) fail("another tree (" + diff + ") from " + testing::PrintToString(written));
}

// The dialektoi a read resolved, for the writer to spell sims by.
struct ReadDialektoi final : WriterDialektoi {
  CallDialektoi& dialektoi;
  explicit ReadDialektoi(CallDialektoi& d) : dialektoi(d) {}
  const Dialektos* find(const std::string& id) override { return &dialektoi.get(id); }
};

// A top-level paragraph handed to the writer in pieces, and a verse block
// line by line, is written as it is whole. The tree read from an accepted text is first given what only other
// makers of trees give (empty texts, a text cut in two, white space alone
// first), then written both ways, the paragraphs in pieces of 0 to 4 nodes more.
void check_pieces(const std::string& text, const std::string& path, Generator& gen, Outcome& outcome) {
  try {
    if (roads::check(text, path) != "document") return;
  } catch (const CoreError&) {
    return;
  }
  ++outcome.accepted;
  CallScope call;
  CallDialektoi dialektoi(path_parent_dir(path));
  Document doc = read_tree(text, path, dialektoi);
  for (Block& b : doc.blocks) {
    if (auto* v = std::get_if<Stichoi>(&b.node)) {
      // Lines that write nothing and empty stanzas, which the writer takes
      // as breaks.
      std::vector<Stanza> mixed;
      if (gen.chance(20)) mixed.emplace_back();
      for (Stanza& stanza : v->stanzas) {
        Stanza lines;
        for (Inlines& line : stanza) {
          if (gen.chance(15)) lines.push_back(Inlines{Inline{PlainText{gen.chance(50) ? " " : ""}}});
          lines.push_back(std::move(line));
        }
        mixed.push_back(std::move(lines));
        if (gen.chance(15)) mixed.emplace_back();
      }
      v->stanzas = std::move(mixed);
      continue;
    }
    auto* p = std::get_if<Paragraph>(&b.node);
    if (p == nullptr) continue;
    Inlines mixed;
    if (gen.chance(20)) mixed.push_back(Inline{PlainText{gen.chance(50) ? " \n" : "\t"}});
    for (Inline& in : p->inlines) {
      if (gen.chance(15)) mixed.push_back(Inline{PlainText{""}});
      const auto* t = std::get_if<PlainText>(&in.node);
      if (t != nullptr && t->text.size() > 1 && gen.chance(30)) {
        const std::string whole(t->text.view());
        const std::size_t cut = 1 + gen.below(whole.size() - 1);
        mixed.push_back(Inline{PlainText{whole.substr(0, cut)}});
        mixed.push_back(Inline{PlainText{whole.substr(cut)}});
        continue;
      }
      mixed.push_back(std::move(in));
    }
    p->inlines = std::move(mixed);
  }
  ReadDialektoi spell(dialektoi);
  std::string whole, pieces;
  std::string whole_error, pieces_error;
  try {
    whole = write_document_text(doc, 0, &spell);
  } catch (const CoreError& e) {
    whole_error = display_core_error(e);
  }
  try {
    TopBlockWriter writer(pieces, &spell);
    writer.header(doc);
    for (Block& b : doc.blocks) {
      if (const auto* v = std::get_if<Stichoi>(&b.node)) {
        // Line by line, a break after each stanza and now and then more.
        Stichoi opener = *v;
        opener.stanzas.clear();
        opener.suffix = Suffix{};
        opener.hypograph.clear();
        writer.open_stichoi(Block{std::move(opener)});
        for (const Stanza& stanza : v->stanzas) {
          for (const Inlines& line : stanza) writer.stichoi_line(line);
          writer.stichoi_break();
          if (gen.chance(10)) writer.stichoi_break();
        }
        Stichoi closer;
        closer.suffix = v->suffix;
        closer.hypograph = v->hypograph;
        writer.close_stichoi(Block{std::move(closer)});
        continue;
      }
      auto* p = std::get_if<Paragraph>(&b.node);
      if (p == nullptr) {
        writer.block(b);
        continue;
      }
      // The caller's list: the nodes the writer kept, then 0 to 4 more.
      writer.open_paragraph();
      Inlines list;
      std::size_t at = 0;
      while (at < p->inlines.size()) {
        for (std::size_t n = gen.below(5); n > 0 && at < p->inlines.size(); --n) list.push_back(p->inlines[at++]);
        const std::size_t done = writer.paragraph_piece(list);
        list.erase(list.begin(), list.begin() + static_cast<std::ptrdiff_t>(done));
      }
      writer.close_paragraph(list);
    }
    writer.finish();
  } catch (const CoreError& e) {
    pieces_error = display_core_error(e);
  }
  if (whole != pieces || whole_error != pieces_error) {
    if (outcome.failures.size() < 20)
      outcome.failures.push_back("pieces " + testing::PrintToString(pieces) + pieces_error + " but whole " +
                                 testing::PrintToString(whole) + whole_error +
                                 "\n  source: " + testing::PrintToString(text));
  }
}

void report(const Outcome& outcome, std::size_t made) {
  std::printf("[writer property] %zu documents, %zu accepted, %zu failures\n", made, outcome.accepted,
              outcome.failures.size());
  for (const std::string& f : outcome.failures) ADD_FAILURE() << f;
}

// Half the campaign's documents, in the standard dialektoi in turn (each
// with an englossis in another), each handed to `check`.
template <class Check>
void over_standard_documents(std::uint64_t seed_offset, Check&& check) {
  const long total = env_number("VELRA_PROPERTY_DOCS", 10000);
  Generator gen(static_cast<std::uint64_t>(env_number("VELRA_PROPERTY_SEED", 1)) + seed_offset);
  std::vector<std::string> ids = list_std_dialektos_ids();
  std::vector<std::vector<GenSim>> sims;
  for (const std::string& id : ids) sims.push_back(sims_of(resolve_dialektos_with(MapSources{}, id)));
  Outcome outcome;
  const std::string path = "/dev/null/doc.vld";
  const std::size_t made = static_cast<std::size_t>(total) / 2;
  for (std::size_t i = 0; i < made; ++i) {
    const std::size_t d = i % ids.size(), o = gen.below(ids.size());
    check(gen.document(ids[d], sims[d], sims[o], ids[o]), path, gen, outcome);
  }
  report(outcome, made);
}

}  // namespace

TEST(WriterProperty, StandardDialektoi) {
  over_standard_documents(0, [](const std::string& doc, const std::string& path, Generator&, Outcome& outcome) {
    check_promise(doc, path, outcome);
  });
}

TEST(WriterProperty, ParagraphsInPieces) {
  over_standard_documents(3, [](const std::string& doc, const std::string& path, Generator& gen, Outcome& outcome) {
    check_pieces(doc, path, gen, outcome);
  });
}

TEST(WriterProperty, GeneratedDefinitions) {
  const long total = env_number("VELRA_PROPERTY_DOCS", 10000);
  Generator gen(static_cast<std::uint64_t>(env_number("VELRA_PROPERTY_SEED", 1)) + 7);
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("velra-property-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const std::string path = (dir / "doc.vld").string();
  const std::vector<GenSim> koine = sims_of(resolve_dialektos_with(MapSources{}, "koine"));
  Outcome outcome;
  std::size_t made = 0;
  const std::size_t wanted = static_cast<std::size_t>(total) - static_cast<std::size_t>(total) / 2;
  for (std::size_t def = 0; made < wanted; ++def) {
    std::string id = std::to_string(def);
    id.insert(0, 1, 'g');
    std::ofstream(dir / (id + ".lektos")) << gen.definition();
    std::vector<GenSim> sims;
    try {
      sims = sims_of(resolve_dialektos_in_dir(dir.string(), id));
    } catch (const CoreError&) {
      std::filesystem::remove(dir / (id + ".lektos"));
      continue;
    }
    for (int i = 0; i < 50 && made < wanted; ++i, ++made)
      check_promise(gen.document(id, sims, koine, "koine"), path, outcome);
    std::filesystem::remove(dir / (id + ".lektos"));
  }
  std::filesystem::remove_all(dir);
  report(outcome, made);
}

// The writer's promise over generated documents: for every document that
// check accepts, brachy's text is accepted, reads back as the same tree and
// is a fixed point. Documents are made in every standard dialektos and in
// generated definitions whose symbols run into each other, begin or end
// with combining marks or with characters NFC composes with a mark, in
// both spellings and both sigils, with empty groups, line breaks, blanks,
// suffixes, comments and joiners around openers and closers; with
// combining marks and comments between letters and marks beside every
// node; with verbatim spans whose lines begin with closers and openers in
// every container; and now and then with a container, paragraph or verse
// block long enough to be written in pieces.
//
// VELRA_PROPERTY_DOCS sets how many documents are made (a campaign runs a
// million or more), VELRA_PROPERTY_SEED the first seed; a failure names both
// and the document's number. VELRA_PROPERTY_FAILURES=FILE appends every
// failure to FILE as a JSON line (the 20 first are also reported).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "dendron/call_context.h"
#include "dendron/compare.h"
#include "dendron/stream.h"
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

// Combining marks of several classes (230, 220, 232, 240, 1, 202, 10, 8):
// NFC composes some of them with the character before them and puts any
// run of them in the order of their classes.
const std::vector<std::string> kMarks = {"\u0301", "\u0300", "\u0316", "\u0315", "\u0345", "\u0338",
                                         "\u0327", "\u0323", "\u05B0", "\u3099", "\u0334", "\u0308"};
// Characters NFC composes with a mark after them: letters (and か with
// U+3099), and symbol characters ("=", "<", ">" and the arrows with U+0338,
// U+00A8 with U+0301).
const std::vector<std::string> kComposers = {"m", "e", "a", "q", "g", "=", "<", ">", "\u00A8", "\u2192", "\u304B"};

// In a document being made, a byte that stands for "@" (kAt) or a
// backslash (kBackslash) in verbatim text: markup is written with the "@"
// sigil and turned into the backslash sigil for some documents, verbatim
// text stays as it is.
constexpr char kAt = '\x01';
constexpr char kBackslash = '\x02';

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
  // them prefixes of others, some beginning with "(", some names shared;
  // some begin or end with combining marks (in or out of their canonical
  // order) or with a character NFC composes with a mark, and some sims of
  // koine come in under such symbols, or under ones no reader takes back.
  std::string definition() {
    static const std::vector<std::string> chars = {"*", "-", ":", "(", "[", "<", "=", "#", "%",
                                                   "^", "~", "!", "+", "|", ".", ")", "'", "_"};
    static const std::vector<std::string> enders = {"<", "=", ">", "\u00A8", "\u2192", ";"};
    std::vector<std::string> symbols;
    const std::size_t n = 3 + below(8);
    std::string text = "@@@!velra\n\n";
    for (std::size_t i = 0; i < n; ++i) {
      std::string sym = !symbols.empty() && chance(60) ? pick(symbols) + pick(chars) : pick(chars);
      if (chance(20)) sym += pick(chars);
      if (chance(10)) sym += pick(enders);
      if (chance(15)) sym = mark() + sym;
      if (chance(20)) sym += mark();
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
    if (chance(30)) {
      // Under a new symbol: marks whose reversal NFC would reorder, marks
      // that would join what is before them, letters.
      static const std::vector<std::string> koine = {"*", "/", "#", "--", "\"", "=", ",", "\"\"", "><", "**"};
      static const std::vector<std::string> renamed = {";\u0316\u0301", "*\u0301\u0316", "\u0301=", "\u0338*",
                                                       "=\u0338", "x#", "\u0316;\u0301", "<\u0327", "(*"};
      text += "@@::koine::" + pick(koine) + " " + pick(renamed) + "\n";
    }
    return text;
  }

  std::string document(const std::string& id, const std::vector<GenSim>& sims, const std::vector<GenSim>& other,
                       const std::string& other_id) {
    sims_ = &sims;
    other_ = &other;
    other_id_ = other_id;
    closers_.clear();
    std::string text = "@@@!" + id + "\n\n";
    const std::size_t n = 1 + below(4);
    for (std::size_t i = 0; i < n; ++i) {
      if (i > 0) text += chance(80) ? "\n\n" : "\n";
      text += below(500) == 0 ? long_block() : block(0, "");
    }
    if (chance(50)) text += '\n';
    return spelled(std::move(text), chance(15));
  }

 private:
  // The document as its sigil spells it: with the backslash sigil, the
  // markup's "@" and backslash swap (the escapes with them); verbatim text
  // keeps its own.
  static std::string spelled(std::string text, bool backslash) {
    for (char& c : text) {
      if (c == kAt) c = '@';
      else if (c == kBackslash) c = '\\';
      else if (backslash && c == '@') c = '\\';
      else if (backslash && c == '\\') c = '@';
    }
    return text;
  }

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
    static const std::vector<std::string> suffixes = {"", "", "", "(o)", ".g", ".s", "(o).g.h", ".g-h", "|", ".x|",
                                                      ".a\u0345", ".e\u0301"};
    return pick(suffixes);
  }

  // One combining mark, or two in either order.
  std::string mark() { return chance(20) ? pick(kMarks) + pick(kMarks) : pick(kMarks); }

  // Text with marks: alone, after a character they compose with, after a
  // comment or line comment that stands between them and a letter, beside
  // a joiner, or composed already.
  std::string marked() {
    static const std::vector<std::string> comments = {"@@@//@@@", "@@@/ c /@@@", "@@/\n", "@@/ c\n"};
    static const std::vector<std::string> composed = {"\u1E3F", "\u2260", "\u00E9", "\u01F5", "\u226E"};
    switch (below(8)) {
      case 0:
        return mark();
      case 1:
      case 2:
        return pick(kComposers) + mark();
      case 3:
        return pick(kComposers) + pick(comments) + mark();
      case 4:
        return "q\u0315" + pick(comments) + "\u0316";
      case 5:
        return chance(50) ? "a\u0345|\u0301" : "a|" + mark();
      case 6:
        return pick(composed);
      default:
        return pick(kComposers);
    }
  }

  // A node with, now and then, marks or a character they compose with
  // right before and after it.
  std::string beside(std::string node) {
    if (chance(8)) node.insert(0, chance(50) ? marked() : pick(kComposers));
    if (chance(10)) node += chance(50) ? mark() : marked();
    return node;
  }

  // Text pieces, many of them the characters symbols and suffixes are made of;
  // a carriage return a comment keeps from the line break after it.
  std::string word() {
    static const std::vector<std::string> words = {"a", "b c", "x", " ", "  ", "\n", "-", "s", "S", ".", ".x", "(",
                                                   "(x)", "|", "\\@", "\\|", "\\", "1", "(1)", "\t", "\r\n", " \n ",
                                                   "\r@@@//@@@", "\r@@/\n"};
    if (chance(25) && !sims_->empty()) {
      const GenSim& s = pick(*sims_);
      if (!chance(50)) return s.closer;
      // A prefix of whole characters.
      std::size_t n = 1 + below(s.symbol.size());
      while (n < s.symbol.size() && (static_cast<unsigned char>(s.symbol[n]) & 0xC0) == 0x80) ++n;
      return s.symbol.substr(0, n);
    }
    if (chance(12)) return marked();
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
          std::string inside = chance(25) ? std::string() : inlines(depth + 1, 3);
          if (chance(12)) inside.insert(0, chance(50) ? mark() : marked());
          if (chance(12)) inside += chance(50) ? pick(kComposers) : marked();
          return beside("@" + tok + inside + closer(*s, tok) + "@" + suffix());
        }
        return word();
      case 6:
      case 7:
        if (const GenSim* s = para_sim()) {
          static const std::vector<std::string> onyms = {"1", "12", "b", "a.b", "007"};
          return beside("@" + token(*s) + "(" + pick(onyms) + ")" + suffix());
        }
        return word();
      case 8:
        if (const GenSim* s = sim_of(GenSim::Mono)) {
          static const std::vector<std::string> params = {"x", "1", "*", "(", "-", "a-b", ":"};
          return beside("@" + token(*s) + "(" + pick(params) + ")" + suffix());
        }
        return word();
      case 9:
        return beside(chance(50) ? "@(o)" : "@(\"v:1\")" + suffix());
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
      case 17:
        return span_lines();
      default:
        return word();
    }
  }

  // A verbatim span over several lines, which begin with what would close
  // the container around them (in either spelling), with the sigil, with
  // block openers, with a quote before two sigils, with marks.
  std::string span_lines() {
    std::string out = "@@\"";
    const std::size_t n = 2 + below(3);
    for (std::size_t i = 0; i < n; ++i) {
      if (i > 0) out += '\n';
      if (chance(70)) out += line_start();
      static const std::vector<std::string> rest = {"", "x", " y", "z z", "\u0301"};
      out += pick(rest);
    }
    return out + "\"@@" + suffix();
  }

  std::string line_start() {
    static const std::vector<std::string> starts = {
        "\x01",          "\x01 y",         "\x01\x01\x01.", "\x01\x01\x01\"", "\x01\x01\x01:",  "\x01\x01\x01!(koine)",
        "\x01\x01\x01//\x01\x01\x01", "\x01\x01\x01/ c", "\x01\x01\x01\x01(x.png)", "\x01\x01\x01=", ".\x01\x01\x01",
        "!\x01\x01\x01", ":\x01\x01\x01(o)", "\"\x01\x01", "\x01(o)", "\x01\x01.", "  \x01", "\x02",
        // a quote before two sigils that, cut, makes the line an opener, or
        // that stands between a comment's opener and its closer
        "\x01\x01\x01\"\x01\x01\x01/", "\x01\"\x01\x01", "\x01\x01\x01/\"\x01\x01/\x01\x01\x01"};
    if (!closers_.empty() && chance(45)) {
      std::string c = pick(closers_.back());
      return chance(20) ? " " + c : c;
    }
    if (chance(25) && !sims_->empty()) {
      const GenSim& s = pick(*sims_);
      return std::string(1, kAt) + (chance(60) ? s.symbol : "{" + s.name + "}") + (chance(50) ? " T" : "");
    }
    if (chance(10)) return mark();
    return pick(starts);
  }

  // One line: a lemma, hypograph or stichos line.
  std::string line(int depth) {
    std::string s = inlines(depth, 4);
    if (chance(10)) s.insert(0, chance(50) ? mark() : marked());
    if (chance(10)) s += chance(50) ? mark() : marked();
    for (char& c : s)
      if (c == '\n' || c == '\r') c = ' ';
    std::size_t at;
    while ((at = s.find("@@/")) != std::string::npos) s.erase(at, 3);
    return s;
  }

  // The children of a container whose lines a verbatim span may begin
  // with `closers`: each spelled with kAt, as the writer writes it.
  std::string children(int depth, std::vector<std::string> closers, std::size_t n, const char* after = "\n\n") {
    closers_.push_back(std::move(closers));
    std::string out;
    for (std::size_t i = 0; i < n; ++i) out += block(depth + 1, "") + after;
    closers_.pop_back();
    return out;
  }
  static std::string at_sigil(std::string s) {
    for (char& c : s)
      if (c == '@') c = kAt;
    return s;
  }
  std::vector<std::string> closers_of(const GenSim& s) { return {at_sigil(s.closer + "@"), at_sigil("{" + s.name + "}@")}; }

  std::string opener(const GenSim& s, const std::string& tok, int depth) {
    std::string out = "@" + tok;
    if (chance(4)) out += mark();
    bool taxis = s.taxis == Presence::Required || (s.taxis == Presence::Optional && chance(50)) || chance(5);
    if (taxis) out += chance(20) ? "()" : "(" + std::to_string(below(20)) + ")";
    if (s.lemma == Presence::Required || (s.lemma == Presence::Optional && chance(60)) || chance(5))
      out += " " + line(depth + 1);
    return out + "\n";
  }
  std::string closing(const GenSim& s, const std::string& tok, int depth) {
    std::string out = closer(s, tok) + "@" + suffix();
    if (chance(3)) out += mark();
    if (s.hypograph == Presence::Required || (s.hypograph == Presence::Optional && chance(50)) || chance(5))
      out += " " + line(depth + 1);
    return out;
  }

  std::string block(int depth, const std::string& /*parent*/) {
    const std::size_t k = below(depth > 2 ? 3 : 13);
    if (k <= 3) return inlines(depth, 8) + (chance(30) ? "\n" + inlines(depth, 4) : std::string());
    if (k <= 7) {
      const GenSim* s = para_sim();
      if (s == nullptr) return inlines(depth);
      std::string tok = token(*s);
      std::string out = opener(*s, tok, depth);
      if (s->kind == GenSim::Stichos) {
        const std::size_t lines = below(5);
        for (std::size_t i = 0; i < lines; ++i) out += chance(20) ? "\n" : line(depth + 1) + "\n";
      } else {
        out += children(depth, closers_of(*s), below(3));
      }
      return out + closing(*s, tok, depth);
    }
    switch (k) {
      case 8:
        return "@@@.\n" + children(depth, {".\x01\x01\x01"}, 1, "\n") + ".@@@" + suffix();
      case 9:
        return chance(50) ? "@@@/ c /@@@" : "@@@\"\nx\n  \"@@@ y\n\"@@@" + suffix();
      case 10:
        if (!other_->empty()) {
          std::swap(sims_, other_);
          std::string inner = children(depth, {"!\x01\x01\x01"}, 1, "\n");
          std::swap(sims_, other_);
          return "@@@!(" + other_id_ + ")\n" + inner + "!@@@" + suffix();
        }
        return inlines(depth);
      case 11:
        return "@@@:\n" + children(depth, {":\x01\x01\x01(o)"}, 1 + below(2)) + ":@@@(o)";
      default:
        return chance(50) ? "@@@@(x.png)" : "@@@(:r:)";
    }
  }

  // A block long enough for the reader to hand it on in pieces: a container
  // past 64 KiB of text (its blocks then go on as read), a paragraph of
  // more than 256 top-level nodes, a verse block of more than 512 lines.
  // Mostly plain, so that most are accepted, with a few generated parts
  // before and after the point where it goes on in pieces.
  std::string long_block(int depth = 0) {
    switch (below(depth > 0 ? 2 : 4)) {
      case 0: {
        static const std::vector<std::string> plain = {"w @@\"v\"@@ ", "@@.x.@@ ", "y@(o) ", "z@@(:r:)"};
        std::string out;
        for (std::size_t i = 257 + below(300); i > 0; --i) out += chance(2) ? piece(1) : pick(plain);
        return out;
      }
      case 1:
        if (const GenSim* s = sim_of(GenSim::Stichos)) {
          std::string tok = token(*s);
          std::string out = opener(*s, tok, depth);
          for (std::size_t i = 513 + below(100); i > 0; --i)
            out += chance(1) ? line(depth + 1) + "\n" : chance(3) ? "\n" : "a verse line\n";
          return out + closing(*s, tok, depth);
        }
        return long_block(depth + 1);
      default: {
        const GenSim* s = sim_of(GenSim::Grammata);
        std::string tok = s ? token(*s) : std::string();
        std::string open, close;
        std::vector<std::string> closers;
        switch (s ? below(4) : 1 + below(2)) {
          case 0:
            open = opener(*s, tok, 0);
            close = closing(*s, tok, 0);
            closers = closers_of(*s);
            break;
          case 1:
            open = "@@@.\n";
            close = ".@@@" + suffix();
            closers = {".\x01\x01\x01"};
            break;
          default:
            open = "@@@:\n";
            close = ":@@@(o)";
            closers = {":\x01\x01\x01(o)"};
        }
        static const std::string filler = [] {
          std::string f;
          while (f.size() < 600) f += "filler words for a container long enough to be read in pieces ";
          return f + "\n\n";
        }();
        closers_.push_back(std::move(closers));
        // A generated block or a paragraph with spans over several lines,
        // now and then a long block inside.
        auto part = [&] {
          if (chance(10)) return long_block(1) + "\n\n";
          return (chance(40) ? "t " + span_lines() + " u" : block(1, "")) + "\n\n";
        };
        std::string out = open;
        for (std::size_t i = below(3); i > 0; --i) out += part();
        const std::size_t size = 66000 + below(8000);
        while (out.size() < size) out += chance(1) ? part() : filler;
        for (std::size_t i = below(3); i > 0; --i) out += part();
        closers_.pop_back();
        return out + close;
      }
    }
  }

  std::mt19937_64 rng_;
  const std::vector<GenSim>* sims_ = nullptr;
  const std::vector<GenSim>* other_ = nullptr;
  std::string other_id_;
  // The closers of the containers being made, innermost last.
  std::vector<std::vector<std::string>> closers_;
};

// JSON string syntax for a failure record.
std::string json_string(std::string_view s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (static_cast<unsigned char>(c) < 0x20) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\u%04x", static_cast<unsigned>(c));
      out += hex;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

// What a test found, and where it was: the campaign's seed and size, the
// test and the number of the document, so that a failure can be made again.
struct Outcome {
  std::string test;
  long seed = 0, docs = 0;
  std::size_t index = 0;                 // of the document being checked
  std::string definition_id, definition;  // the generated definition it is read in, if any
  std::size_t accepted = 0;
  // Spans cut where no spelling keeps them whole; of those places, the
  // lines of containers whose lines begin with both their closers.
  std::size_t cut_documents = 0, cut_places = 0, cut_both_closers = 0;
  std::size_t failed = 0;
  std::vector<std::string> failures;

  void fail(const std::string& kind, const std::string& detail, const std::string& source,
            const std::string& written = {}, const std::string& again = {}) {
    ++failed;
    if (failures.size() < 20) {
      std::string f = "VELRA_PROPERTY_SEED=" + std::to_string(seed) + " VELRA_PROPERTY_DOCS=" + std::to_string(docs) +
                      ", " + test + ", document " + std::to_string(index) + ": " + kind + ": " + detail +
                      "\n  source: " + testing::PrintToString(source);
      if (!written.empty()) f += "\n  brachy: " + testing::PrintToString(written);
      if (!again.empty()) f += "\n  brachy of that: " + testing::PrintToString(again);
      if (!definition.empty()) f += "\n  " + definition_id + ".lektos: " + testing::PrintToString(definition);
      failures.push_back(std::move(f));
    }
    static const char* const file = std::getenv("VELRA_PROPERTY_FAILURES");
    if (file != nullptr && *file != '\0') {
      std::ofstream(file, std::ios::app) << "{\"test\": " << json_string(test) << ", \"seed\": " << seed
                                         << ", \"docs\": " << docs << ", \"index\": " << index
                                         << ", \"kind\": " << json_string(kind) << ", \"detail\": " << json_string(detail)
                                         << ", \"source\": " << json_string(source)
                                         << ", \"written\": " << json_string(written)
                                         << ", \"again\": " << json_string(again)
                                         << ", \"definition_id\": " << json_string(definition_id)
                                         << ", \"definition\": " << json_string(definition) << "}\n";
    }
  }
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
  std::string written;
  try {
    written = roads::brachy(text, path);
  } catch (const CoreError& e) {
    // Only a sim without a name of its own may keep a node from being written.
    if (display_core_error(e).find("has no name of its own") == std::string::npos)
      outcome.fail("brachy refuses", display_core_error(e), text);
    return;
  }
  try {
    roads::check(written, path);
  } catch (const CoreError& e) {
    return outcome.fail("check refuses brachy's text", display_core_error(e), text, written);
  }
  std::string again;
  try {
    again = roads::brachy(written, path);
  } catch (const CoreError& e) {
    return outcome.fail("brachy refuses its own text", display_core_error(e), text, written);
  }
  if (again != written) return outcome.fail("brachy is no fixed point", "", text, written, again);
  CallScope call;
  CallDialektoi dialektoi(path_parent_dir(path));
  SpanCuts cuts;
  std::string diff =
      tree_difference(read_tree(text, path, dialektoi), read_tree(written, path, dialektoi),
                                   reader_span_cut_rules(path, dialektoi), cuts);
  if (!diff.empty()) return outcome.fail("another tree", diff, text, written);
  if (cuts.made > 0) {
    ++outcome.cut_documents;
    outcome.cut_places += cuts.made;
    outcome.cut_both_closers += std::min(cuts.made, cuts.both_closers);
  }
}

// The import road's writer: symbols as stored, no respelling, as where
// asides come.
struct AsStored final : WriterDialektoi {
  const Dialektos* find(const std::string&) override { return nullptr; }
  bool guards_run_ons() const override { return false; }
};

// An inline list handed on with an aside at `at` (npos: none), or, where
// `into` is set and the node at `at` is a group, inside that group at
// `into`'s place among its children.
void emit_with_aside(Inlines& list, std::size_t at, std::size_t into, const std::function<void()>& aside,
                     DocumentStream& out) {
  for (std::size_t i = 0; i <= list.size(); ++i) {
    if (i == list.size()) {
      if (i == at) aside();
      break;
    }
    Inline& in = list[i];
    Inlines* children = nullptr;
    if (auto* e = std::get_if<EndoSimmere>(&in.node)) children = &e->children;
    else if (auto* d = std::get_if<EndoDiaphane>(&in.node)) children = &d->children;
    if (i != at || into == std::string::npos || children == nullptr) {
      if (i == at) aside();
      emit_inline(in, out);
      continue;
    }
    Inline opening = opening_of(in);
    out.open_group(opening);
    for (std::size_t j = 0; j <= children->size(); ++j) {
      if (j == std::min(into, children->size())) aside();
      if (j < children->size()) emit_inline((*children)[j], out);
    }
    Inline closing = closing_of(in);
    out.close_group(closing);
  }
}

// The blocks that follow a paragraph or verse block, handed on as an
// aside met inside it, are written as where they stand, and built so.
void check_asides(const Document& read, Generator& gen, Outcome& outcome, const std::string& text) {
  Document doc = read;
  // Now and then the owner is a paragraph that writes nothing, whose
  // asides follow what came before it.
  if (!doc.blocks.empty() && gen.chance(15)) {
    const std::size_t at = gen.below(doc.blocks.size());
    doc.blocks.insert(doc.blocks.begin() + static_cast<std::ptrdiff_t>(at),
                      Block{Paragraph{Inlines{Inline{PlainText{gen.chance(50) ? " " : "\n"}}}}});
  }
  std::vector<std::size_t> owners;
  for (std::size_t i = 0; i + 1 < doc.blocks.size(); ++i)
    if (std::holds_alternative<Paragraph>(doc.blocks[i].node) || std::holds_alternative<Stichoi>(doc.blocks[i].node))
      owners.push_back(i);
  if (owners.empty()) return;
  const std::size_t owner = gen.pick(owners);
  const std::size_t follow = 1 + gen.below(std::min<std::size_t>(3, doc.blocks.size() - owner - 1));
  AsStored stored;
  auto written = [&](Document& d) {
    std::string out;
    try {
      out = write_document_text(d, 0, &stored);
    } catch (const CoreError& e) {
      out = "error " + display_core_error(e);
    }
    return out;
  };
  Document plain = doc;
  const std::string expected = written(plain);
  auto hand_on = [&](DocumentStream& out) {
    Document d = doc;
    out.header(d);
    for (std::size_t i = 0; i < owner; ++i) emit_block(d.blocks[i], out);
    auto aside = [&] {
      out.open_aside();
      for (std::size_t i = owner + 1; i <= owner + follow; ++i) emit_block(d.blocks[i], out);
      out.close_aside();
    };
    Block& b = d.blocks[owner];
    if (auto* p = std::get_if<Paragraph>(&b.node)) {
      out.open_paragraph();
      const std::size_t at = gen.below(p->inlines.size() + 1);
      const std::size_t into = gen.chance(40) ? gen.below(4) : std::string::npos;
      emit_with_aside(p->inlines, at, into, aside, out);
      out.close_paragraph();
    } else {
      auto& v = std::get<Stichoi>(b.node);
      std::size_t lines = 0;
      for (const Stanza& s : v.stanzas) lines += s.size();
      const std::size_t line = gen.below(lines + 1);
      const bool between = gen.chance(30);
      Block opening = opening_of(b);
      out.open_stichoi(opening);
      std::size_t n = 0;
      bool done = false;
      for (std::size_t k = 0; k < v.stanzas.size(); ++k) {
        if (k > 0) out.stanza_break();
        for (Inlines& l : v.stanzas[k]) {
          if (n == line && between && !done) aside(), done = true;
          out.open_line();
          if (n++ == line && !done) {
            emit_with_aside(l, gen.below(l.size() + 1), std::string::npos, aside, out);
            done = true;
          } else {
            emit_inlines(l, out);
          }
          out.close_line();
        }
      }
      if (!done) aside();
      Block closing = closing_of(b);
      out.close_stichoi(closing);
    }
    for (std::size_t i = owner + follow + 1; i < d.blocks.size(); ++i) emit_block(d.blocks[i], out);
  };
  std::string streamed;
  try {
    StreamWriter writer(streamed, &stored);
    hand_on(writer);
    writer.finish();
  } catch (const CoreError& e) {
    streamed = "error " + display_core_error(e);
  }
  if (streamed != expected)
    outcome.fail("blocks handed on as an aside are not written where they stand",
                 "aside " + testing::PrintToString(streamed) + " but " + testing::PrintToString(expected), text);
  Document rebuilt;
  TreeBuilder builder(rebuilt);
  hand_on(builder);
  const std::string rebuilt_text = written(rebuilt);
  if (rebuilt_text != expected)
    outcome.fail("a tree built with an aside is not the tree",
                 "built " + testing::PrintToString(rebuilt_text) + " but " + testing::PrintToString(expected), text);
}

// Blocks handed on as an aside inside a lemma or hypograph that comes as
// events are written as where they stand: a para-simmere's first blocks
// inside its lemma, the blocks after a para-simmere or verse block inside
// its hypograph, those after a verse block inside its lemma.
void check_tail_asides(const Document& doc, Generator& gen, Outcome& outcome, const std::string& text) {
  enum class Mode { Lemma, Hypograph, VerseLemma };
  std::vector<std::pair<std::size_t, Mode>> places;
  for (std::size_t i = 0; i < doc.blocks.size(); ++i) {
    const bool last = i + 1 == doc.blocks.size();
    if (const auto* p = std::get_if<ParaSimmere>(&doc.blocks[i].node)) {
      if (!p->children.empty()) places.emplace_back(i, Mode::Lemma);
      if (!last) places.emplace_back(i, Mode::Hypograph);
    } else if (std::holds_alternative<Stichoi>(doc.blocks[i].node) && !last) {
      places.emplace_back(i, Mode::Hypograph);
      places.emplace_back(i, Mode::VerseLemma);
    }
  }
  if (places.empty()) return;
  const std::pair<std::size_t, Mode> place = gen.pick(places);
  const std::size_t owner = place.first;
  const Mode mode = place.second;
  AsStored stored;
  auto written = [&](Document& d) {
    std::string out;
    try {
      out = write_document_text(d, 0, &stored);
    } catch (const CoreError& e) {
      out = "error " + display_core_error(e);
    }
    return out;
  };
  Document plain = doc;
  const std::string expected = written(plain);
  auto hand_on = [&](DocumentStream& out) {
    Document d = doc;
    out.header(d);
    for (std::size_t i = 0; i < owner; ++i) emit_block(d.blocks[i], out);
    Block& b = d.blocks[owner];
    std::size_t next = owner + 1;
    auto aside_of = [&](Blocks& list, std::size_t from, std::size_t to) {
      return [&out, &list, from, to] {
        out.open_aside();
        for (std::size_t k = from; k < to; ++k) emit_block(list[k], out);
        out.close_aside();
      };
    };
    auto tail = [&](Inlines& line, const std::function<void()>& aside) {
      const std::size_t at = gen.below(line.size() + 1);
      const std::size_t into = gen.chance(40) ? gen.below(4) : std::string::npos;
      emit_with_aside(line, at, into, aside, out);
    };
    if (mode == Mode::Lemma) {
      auto& p = std::get<ParaSimmere>(b.node);
      Inlines lemma = std::move(p.lemma);
      p.lemma.clear();
      const std::size_t first = 1 + gen.below(p.children.size());
      Block opening = opening_of(b);
      out.open(opening);
      out.open_lemma();
      tail(lemma, aside_of(p.children, 0, first));
      out.close_lemma();
      for (std::size_t k = first; k < p.children.size(); ++k) emit_block(p.children[k], out);
      Block closing = closing_of(b);
      out.close(closing);
    } else {
      const std::size_t to = next + 1 + gen.below(std::min<std::size_t>(3, d.blocks.size() - next));
      Inlines* line = nullptr;
      if (auto* p = std::get_if<ParaSimmere>(&b.node)) line = &p->hypograph;
      else line = mode == Mode::Hypograph ? &std::get<Stichoi>(b.node).hypograph : &std::get<Stichoi>(b.node).lemma;
      Inlines taken = std::move(*line);
      line->clear();
      if (mode == Mode::Hypograph) {
        emit_block(b, out);
        out.open_hypograph();
        tail(taken, aside_of(d.blocks, next, to));
        out.close_hypograph();
      } else {
        Block opening = opening_of(b);
        out.open_stichoi(opening);
        out.open_lemma();
        tail(taken, aside_of(d.blocks, next, to));
        out.close_lemma();
        auto& v = std::get<Stichoi>(b.node);
        for (std::size_t k = 0; k < v.stanzas.size(); ++k) {
          if (k > 0) out.stanza_break();
          for (Inlines& l : v.stanzas[k]) {
            out.open_line();
            emit_inlines(l, out);
            out.close_line();
          }
        }
        Block closing = closing_of(b);
        out.close_stichoi(closing);
      }
      next = to;
    }
    for (std::size_t i = next; i < d.blocks.size(); ++i) emit_block(d.blocks[i], out);
  };
  std::string streamed;
  try {
    StreamWriter writer(streamed, &stored);
    hand_on(writer);
    writer.finish();
  } catch (const CoreError& e) {
    streamed = "error " + display_core_error(e);
  }
  if (streamed != expected)
    outcome.fail("blocks handed on as an aside in a lemma or hypograph are not written where they stand",
                 "aside " + testing::PrintToString(streamed) + " but " + testing::PrintToString(expected), text);
  Document rebuilt;
  TreeBuilder builder(rebuilt);
  hand_on(builder);
  const std::string rebuilt_text = written(rebuilt);
  if (rebuilt_text != expected)
    outcome.fail("a tree built with an aside in a lemma or hypograph is not the tree",
                 "built " + testing::PrintToString(rebuilt_text) + " but " + testing::PrintToString(expected), text);
}

// Hands a stream on with some of its lemmas and hypographs as events of
// their own, out of the openings and closings that held them.
class TailsApart final : public DocumentStream {
 public:
  TailsApart(DocumentStream& down, Generator& gen) : down_(down), gen_(gen) {}

  void header(const Document& doc) override { down_.header(doc); }
  void leaf_block(Block& b) override { down_.leaf_block(b); }
  void open(Block& b) override {
    Inlines lemma = take(b, true);
    down_.open(b);
    tail(lemma, true);
  }
  void close(Block& b) override {
    Inlines hypograph = take(b, false);
    down_.close(b);
    tail(hypograph, false);
  }
  void open_paragraph() override { down_.open_paragraph(); }
  void close_paragraph() override { down_.close_paragraph(); }
  void open_stichoi(Block& b) override {
    Inlines lemma = take(b, true);
    down_.open_stichoi(b);
    tail(lemma, true);
  }
  void open_line() override { down_.open_line(); }
  void close_line() override { down_.close_line(); }
  void stanza_break() override { down_.stanza_break(); }
  void close_stichoi(Block& b) override {
    Inlines hypograph = take(b, false);
    down_.close_stichoi(b);
    tail(hypograph, false);
  }
  void text(NodeText& t) override { down_.text(t); }
  void leaf(Inline& in) override { down_.leaf(in); }
  void open_group(Inline& g) override { down_.open_group(g); }
  void close_group(Inline& g) override { down_.close_group(g); }
  void open_lemma() override { down_.open_lemma(); }
  void close_lemma() override { down_.close_lemma(); }
  void open_hypograph() override { down_.open_hypograph(); }
  void close_hypograph() override { down_.close_hypograph(); }
  void open_aside() override { down_.open_aside(); }
  void close_aside() override { down_.close_aside(); }

 private:
  Inlines take(Block& b, bool lemma) {
    Inlines* line = nullptr;
    if (auto* p = std::get_if<ParaSimmere>(&b.node)) line = lemma ? &p->lemma : &p->hypograph;
    else if (auto* v = std::get_if<Stichoi>(&b.node)) line = lemma ? &v->lemma : &v->hypograph;
    if (line == nullptr || !gen_.chance(60)) return {};
    took_ = true;
    return std::move(*line);
  }
  void tail(Inlines& line, bool lemma) {
    if (!took_) return;
    took_ = false;
    lemma ? down_.open_lemma() : down_.open_hypograph();
    emit_inlines(line, down_);
    lemma ? down_.close_lemma() : down_.close_hypograph();
  }
  DocumentStream& down_;
  Generator& gen_;
  bool took_ = false;
};

// The dialektoi a read resolved, for the writer to spell sims by.
struct ReadDialektoi final : WriterDialektoi {
  CallDialektoi& dialektoi;
  explicit ReadDialektoi(CallDialektoi& d) : dialektoi(d) {}
  const Dialektos* find(const std::string& id) override { return &dialektoi.get(id); }
};

// A tree handed on as a stream and built again (TreeBuilder) is written as
// it was; the tree read from an accepted text is first given what only other
// makers of trees give (empty texts, a text cut in two, white space alone
// first, lines that write nothing). And brachy, which writes each part as
// the parse reads it, writes what the tree read whole is written as.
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
  std::string whole, rebuilt_text, read_text, direct;
  std::string whole_error, rebuilt_error, read_error, direct_error;
  auto write = [&](const Document& d, std::string& out, std::string& error) {
    try {
      out = write_document_text(d, 0, &spell);
    } catch (const CoreError& e) {
      error = display_core_error(e);
    }
  };
  write(doc, whole, whole_error);
  // The tree handed on as a stream and built again is the same tree.
  Document copy = doc, rebuilt;
  TreeBuilder builder(rebuilt);
  emit_document(copy, builder);
  write(rebuilt, rebuilt_text, rebuilt_error);
  if (whole != rebuilt_text || whole_error != rebuilt_error)
    outcome.fail("a tree built from its stream is not written as the tree",
                 "rebuilt " + testing::PrintToString(rebuilt_text) + rebuilt_error + " but whole " +
                     testing::PrintToString(whole) + whole_error,
                 text);
  // Lemmas and hypographs as events are written as where they come whole,
  // and built so.
  {
    Document apart = doc;
    std::string streamed, streamed_error;
    try {
      StreamWriter writer(streamed, &spell);
      TailsApart tails(writer, gen);
      emit_document(apart, tails);
      writer.finish();
    } catch (const CoreError& e) {
      streamed_error = display_core_error(e);
    }
    if (streamed != whole || streamed_error != whole_error)
      outcome.fail("lemmas and hypographs as events are not written as whole ones",
                   "events " + testing::PrintToString(streamed) + streamed_error + " but whole " +
                       testing::PrintToString(whole) + whole_error,
                   text);
    Document again = doc, built;
    TreeBuilder builder_apart(built);
    TailsApart tails(builder_apart, gen);
    emit_document(again, tails);
    std::string built_text, built_error;
    write(built, built_text, built_error);
    if (built_text != whole || built_error != whole_error)
      outcome.fail("a tree built from lemmas and hypographs as events is not the tree",
                   "built " + testing::PrintToString(built_text) + built_error + " but whole " +
                       testing::PrintToString(whole) + whole_error,
                   text);
  }
  // brachy writes as the parse reads, a long paragraph, container or verse
  // block as it comes: as the tree read whole is written.
  write(read_tree(text, path, dialektoi), read_text, read_error);
  try {
    direct = roads::brachy(text, path);
  } catch (const CoreError& e) {
    direct_error = display_core_error(e);
  }
  if (direct != read_text || direct_error != read_error)
    outcome.fail("brachy is not the tree written whole",
                 "brachy " + testing::PrintToString(direct) + direct_error + " but whole " +
                     testing::PrintToString(read_text) + read_error,
                 text);
  check_asides(doc, gen, outcome, text);
  check_tail_asides(doc, gen, outcome, text);
}

void report(const Outcome& outcome, std::size_t made) {
  std::printf("[writer property] %s: %zu documents, %zu accepted, %zu failures; spans cut where no spelling keeps "
              "them whole: %zu places in %zu documents (%zu where lines begin with both closers)\n",
              outcome.test.c_str(), made, outcome.accepted, outcome.failed, outcome.cut_places, outcome.cut_documents,
              outcome.cut_both_closers);
  for (const std::string& f : outcome.failures) ADD_FAILURE() << f;
  if (outcome.failed > outcome.failures.size())
    ADD_FAILURE() << outcome.failed - outcome.failures.size() << " more failures";
}

Outcome outcome_of(const std::string& test) {
  Outcome outcome;
  outcome.test = test;
  outcome.seed = env_number("VELRA_PROPERTY_SEED", 1);
  outcome.docs = env_number("VELRA_PROPERTY_DOCS", 10000);
  return outcome;
}

// Half the campaign's documents, in the standard dialektoi in turn (each
// with an englossis in another), each handed to `check`.
template <class Check>
void over_standard_documents(const std::string& test, std::uint64_t seed_offset, Check&& check) {
  Outcome outcome = outcome_of(test);
  Generator gen(static_cast<std::uint64_t>(outcome.seed) + seed_offset);
  std::vector<std::string> ids = list_std_dialektos_ids();
  std::vector<std::vector<GenSim>> sims;
  for (const std::string& id : ids) sims.push_back(sims_of(resolve_dialektos_with(MapSources{}, id)));
  const std::string path = "/dev/null/doc.vld";
  const std::size_t made = static_cast<std::size_t>(outcome.docs) / 2;
  for (std::size_t i = 0; i < made; ++i) {
    const std::size_t d = i % ids.size(), o = gen.below(ids.size());
    outcome.index = i;
    check(gen.document(ids[d], sims[d], sims[o], ids[o]), path, gen, outcome);
  }
  report(outcome, made);
}

}  // namespace

TEST(WriterProperty, StandardDialektoi) {
  over_standard_documents("StandardDialektoi", 0,
                          [](const std::string& doc, const std::string& path, Generator&, Outcome& outcome) {
                            check_promise(doc, path, outcome);
                          });
}

TEST(WriterProperty, ParagraphsInPieces) {
  over_standard_documents("ParagraphsInPieces", 3,
                          [](const std::string& doc, const std::string& path, Generator& gen, Outcome& outcome) {
                            check_pieces(doc, path, gen, outcome);
                          });
}

TEST(WriterProperty, GeneratedDefinitions) {
  Outcome outcome = outcome_of("GeneratedDefinitions");
  Generator gen(static_cast<std::uint64_t>(outcome.seed) + 7);
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("velra-property-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const std::string path = (dir / "doc.vld").string();
  const std::vector<GenSim> koine = sims_of(resolve_dialektos_with(MapSources{}, "koine"));
  std::size_t made = 0;
  const std::size_t wanted = static_cast<std::size_t>(outcome.docs) - static_cast<std::size_t>(outcome.docs) / 2;
  for (std::size_t def = 0; made < wanted; ++def) {
    std::string id = std::to_string(def);
    id.insert(0, 1, 'g');
    const std::string definition = gen.definition();
    std::ofstream(dir / (id + ".lektos")) << definition;
    std::vector<GenSim> sims;
    try {
      sims = sims_of(resolve_dialektos_in_dir(dir.string(), id));
    } catch (const CoreError&) {
      std::filesystem::remove(dir / (id + ".lektos"));
      continue;
    }
    outcome.definition_id = id;
    outcome.definition = definition;
    for (int i = 0; i < 50 && made < wanted; ++i, ++made) {
      outcome.index = made;
      check_promise(gen.document(id, sims, koine, "koine"), path, outcome);
    }
    std::filesystem::remove(dir / (id + ".lektos"));
  }
  std::filesystem::remove_all(dir);
  report(outcome, made);
}

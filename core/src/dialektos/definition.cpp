/*
 * Reads one definition text line by line into a Dialektos. A declaration line fixes the sigil that
 * spells every marker; after it, vocabulary blocks, sim blocks, comments and import lines may come
 * in any order. DefinitionReader keeps its place in i_ and stops at each import, returning that
 * import's id. The caller resolves the id and hands the imported Dialektos to merge_pending, which
 * copies the chosen sims and resumes after the import line. DefinitionReading is the public handle
 * that owns the reader, and parse_definition_into drives it through resolve_imports. Every error
 * goes through fail or invalid, located at the file's path and a 1-based line.
 */
#include "dialektos/definition.h"

#include <memory>
#include <set>
#include <utility>

#include "dialektos/lexical.h"
#include "dialektos/lines.h"
#include "lib/white_space.h"
#include "dialektos/resolve.h"
#include "lib/unicode.h"

namespace velra {

namespace {

using sv = std::string_view;

// substr clamps to the string's size, so a prefix longer than s compares unequal instead of
// throwing.
bool starts(sv s, sv prefix) { return s.substr(0, prefix.size()) == prefix; }
bool ends(sv s, sv suffix) { return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix; }

template <class... Parts>
std::string cat(const Parts&... parts) {
  std::string out;
  (out.append(sv(parts)), ...);
  return out;
}

// "(" parameter ")" closing the text, the parameter made of ASCII letters,
// digits and "-" and not the word taxis.
std::optional<sv> monosim_param(sv header) {
  // Only the end is trimmed, so the "(" must be the first character. Example: "(n-2)  " gives
  // "n-2", while "(taxis)" gives nothing and is left for the block-sim header rules.
  sv h = uni::trim_end(header);
  if (h.size() < 3 || h.front() != '(' || h.back() != ')') return std::nullopt;
  sv param = h.substr(1, h.size() - 2);
  for (char c : param) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
    if (!ok) return std::nullopt;
  }
  if (param == "taxis") return std::nullopt;
  return param;
}

// Cheap test at a "(" inside a symbol: only a parameter run followed by ")"
// and trailing white space qualifies, so scanning stops at the first other
// character and a long symbol is not rescanned.
bool is_monosim_param_at(sv rest) {
  // Index 0 is the "(" itself. For "(x)~" the run is "x" and a ")" follows, but monosim_param then
  // rejects it because ")" does not end the text.
  std::size_t i = 1;
  while (i < rest.size()) {
    char c = rest[i];
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
    if (!ok) break;
    ++i;
  }
  if (i == 1 || i >= rest.size() || rest[i] != ')') return false;
  return monosim_param(rest).has_value();
}

// Nothing, the bare word, or the word in brackets.
std::optional<Presence> presence_of(sv text, sv required, sv optional) {
  // Example: with "lemma" and "[lemma]", an empty text is Unsupported, "lemma" is Required,
  // "[lemma]" is Optional, and anything else is nullopt, which the callers report as invalid.
  if (text.empty()) return Presence::Unsupported;
  if (text == required) return Presence::Required;
  if (text == optional) return Presence::Optional;
  return std::nullopt;
}

// A selected symbol that the imported dialektos does not define.
CoreError make_undefined_import_error(sv symbol, const SourceLocation& loc) {
  CoreError err = make_error(ErrorKind::UndefinedSim, std::string(symbol));
  err.location = loc;
  return err;
}

}  // namespace

class DefinitionReader {
 public:
  // lines_ holds views into text, so text must stay alive as long as the reader does.
  DefinitionReader(sv text, sv path, Dialektos& out) : lines_(split_definition_lines(text)), path_(path), d_(out) {}

  // Reads on from where it stopped, up to an import (whose id it gives: the
  // caller resolves it and hands it to merge_pending) or to the end.
  std::optional<sv> next_import() {
    const std::size_t n = lines_.size();
    // The declaration is read once, on the first call. Later calls resume at i_, which
    // merge_pending has moved past the previous import.
    if (!declared_) {
      i_ = read_declaration();
      declared_ = true;
    }
    while (i_ < n) {
      sv t = uni::trim(lines_[i_]);
      if (t.empty()) {
        ++i_;
      } else if (starts(t, block_open_)) {
        i_ = skip_block_comment(i_, t);
      } else if (starts(t, line_comment_)) {
        ++i_;
      } else if (starts(t, import_)) {
        // i_ is left on the import line. merge_pending steps past it once the import is resolved.
        return read_import(i_, t);
      } else if (starts(t, vocab_open_)) {
        i_ = read_vocabulary(i_, t);
      } else if (starts(t, sim_open_)) {
        i_ = read_sim(i_, t);
      } else {
        // unexpected_line never returns, so this branch cannot loop forever.
        unexpected_line(i_, t);
      }
    }
    return std::nullopt;
  }

  // The line of the import next_import gave last.
  SourceLocation import_location() const { return at(pending_.line_index + 1); }

  void merge_pending(const Dialektos& imported) {
    merge_import(pending_.line_index, pending_.form, pending_.id, pending_.tail, imported);
    // The import line is skipped only here. Calling next_import again without merging would return
    // the same import.
    ++i_;
  }

 private:
  // Returns the index of the first line after the declaration.
  std::size_t read_declaration() {
    const std::size_t n = lines_.size();
    std::size_t slot = (n > 0 && starts(lines_[0], "#!")) ? 1 : 0;
    if (slot >= n) fail(slot + 1, ErrorKind::MissingDeclaration);
    sv decl = uni::trim(lines_[slot]);
    if (starts(decl, "@@@!")) {
      sigil_ = '@';
    } else if (starts(decl, "\\\\\\!")) {
      sigil_ = '\\';
    } else {
      fail(slot + 1, ErrorKind::MissingDeclaration);
    }
    // Both openers are four characters long. The keyword is what follows the opener, up to the
    // first "@": "@@@!velra" gives "velra".
    sv keyword = decl.substr(4);
    keyword = keyword.substr(0, keyword.find('@'));
    if (keyword != "velra")
      invalid(slot + 1, cat("definition files must declare the `velra` meta-dialektos, found `", keyword, "`"));
    // Markers depend on sigil_, so they are built only after the sigil is known.
    make_markers();
    return slot + 1;
  }

  [[noreturn]] void unexpected_line(std::size_t i, sv t) const {
    invalid(i + 1, cat("unexpected line: `", t, "`"));
  }

  // Column is always 1; line_no is 1-based.
  SourceLocation at(std::size_t line_no) const { return SourceLocation{std::string(path_), line_no, 1}; }

  [[noreturn]] void fail(std::size_t line_no, ErrorKind kind, std::string text = {}) const {
    raise_at(at(line_no), kind, std::move(text));
  }
  [[noreturn]] void invalid(std::size_t line_no, std::string text) const {
    fail(line_no, ErrorKind::InvalidDefinition, std::move(text));
  }

  // Spells a marker given with "@" in this file's sigil.
  std::string marker(sv with_at) const {
    // Example: with sigil "\", "@@/" becomes "\\/" and "@=== " becomes "\=== ".
    std::string m(with_at);
    for (char& c : m)
      if (c == '@') c = sigil_;
    return m;
  }

  void make_markers() {
    block_open_ = marker("@@@/");
    block_close_ = marker("/@@@");
    line_comment_ = marker("@@/");
    import_ = marker("@@::");
    vocab_open_ = marker("@==% ");
    vocab_close_ = marker("%==@");
    sim_open_ = marker("@=== ");
    sim_close_ = marker("===@");
    genos_ = marker("@% ");
    long_open_ = marker("@\"\"");
    long_close_ = marker("\"\"@");
    short_open_ = marker("@\"");
    short_close_ = marker("\"@");
    parent_ = marker("@^(");
  }

  std::size_t skip_block_comment(std::size_t open, sv t) const {
    // If the opening line already ends with the closer after the opener, the comment is that one
    // line. Otherwise the first later line ending with the closer ends it.
    if (ends(uni::trim_end(t.substr(block_open_.size())), block_close_)) return open + 1;
    for (std::size_t j = open + 1; j < lines_.size(); ++j)
      if (ends(uni::trim_end(lines_[j]), block_close_)) return j + 1;
    fail(open + 1, ErrorKind::UnmatchedSim, block_open_);
  }

  std::size_t read_vocabulary(std::size_t open, sv t) {
    std::string name(uni::trim(t.substr(vocab_open_.size())));
    Vocabulary vocabulary;
    // A vocabulary name seen again is taken out of the map, extended, and put back, so its lines
    // add to the earlier ones.
    if (auto node = d_.vocabularies.extract(name)) vocabulary = std::move(node.mapped());
    for (std::size_t j = open + 1; j < lines_.size(); ++j) {
      sv line = uni::trim(lines_[j]);
      if (line == vocab_close_) {
        check_aliases(name, vocabulary, j + 1);
        d_.vocabularies.insert_or_assign(std::move(name), std::move(vocabulary));
        return j + 1;
      }
      if (line.empty()) continue;
      // Each line has the form "term: alias alias ...". Further lines for the same term add to its
      // alias set.
      std::size_t colon = line.find(':');
      if (colon == sv::npos) invalid(j + 1, cat("vocabulary `", name, "`: malformed line `", line, "`"));
      std::set<std::string>& aliases = vocabulary[std::string(uni::trim(line.substr(0, colon)))];
      // Aliases are lowercased, and the set drops repeats within one term.
      for (sv word : split_ws_words(line.substr(colon + 1))) aliases.insert(uni::to_lower(word));
    }
    // An unterminated vocabulary is reported at the file's last line.
    invalid(lines_.size(), cat("unterminated vocabulary `", name, "`"));
  }

  void check_aliases(const std::string& name, const Vocabulary& vocabulary, std::size_t line_no) const {
    // Because each term's aliases form a set, only an alias shared by two different terms is
    // rejected. The error points at the closing line.
    std::map<sv, const std::string*> claimed;
    for (const auto& [term, aliases] : vocabulary) {
      for (const std::string& alias : aliases) {
        auto [it, fresh] = claimed.emplace(alias, &term);
        if (!fresh)
          invalid(line_no, cat("vocabulary `", name, "`: alias `", alias, "` is claimed by both `", *it->second,
                               "` and `", term, "`"));
      }
    }
  }

  std::size_t read_sim(std::size_t open, sv t) {
    const std::size_t n = lines_.size();
    std::string name(uni::trim(t.substr(sim_open_.size())));
    if (!is_valid_name(name))
      invalid(open + 1,
              cat("sim name `", name, "`: letters, digits, and hyphens only, beginning and ending alphanumeric"));
    const std::string pre = cat("sim `", name, "`: ");

    // Blank lines may separate the opener from the ostensive definition line, but a definition
    // line must exist.
    std::size_t os = open + 1;
    while (os < n && uni::trim(lines_[os]).empty()) ++os;
    if (os >= n) invalid(open + 2, cat(pre, "missing ostensive definition"));
    sv ost = uni::trim(lines_[os]);
    // ost is trimmed and non-empty here, so front() is defined.
    if (ost.front() != sigil_) invalid(os + 1, cat(pre, "ostensive definition must start with the sigil"));

    sv after = ost.substr(1);
    std::size_t k = 0;
    // "(" and "[" are symbol characters, so the header checks must stop the scan first. Example:
    // "@<<(taxis) lemma" gives symbol "<<" and header "(taxis) lemma"; the scan also stops at a
    // letter, digit or space.
    while (k < after.size()) {
      sv rest = after.substr(k);
      if (rest[0] == '[' && starts(rest, "[(taxis)]")) break;
      if (rest[0] == '(' && (starts(rest, "(taxis)") || is_monosim_param_at(rest))) break;
      std::size_t j = k;
      if (!is_symbol_char(uni::next(after, j))) break;
      k = j;
    }
    sv symbol = after.substr(0, k);
    sv header = after.substr(k);
    if (symbol.empty()) invalid(os + 1, cat(pre, "empty symbol"));
    if (symbol.find_first_of("{}") != sv::npos)
      invalid(os + 1, cat(pre, "`{` and `}` are reserved and cannot appear in a symbol"));

    Sim sim;
    sim.name = name;
    sim.symbol = std::string(symbol);
    // Example: for symbol "<(", close1 is ")>" plus the sigil and close0 is "(<" plus the sigil.
    // For a symbol with no brackets the two are equal.
    const std::string close1 = make_episymbol(symbol, true) + sigil_;
    const std::string close0 = make_episymbol(symbol, false) + sigil_;
    std::size_t defs_from = os + 1;

    // close1 is tested before close0, so when the two are equal bracket_matching ends up true.
    // Monosim and endo sims have no separate episim line; their property lines start right after
    // the ostensive line.
    if (auto param = monosim_param(header)) {
      sim.form = MonoForm{std::string(*param)};
      sim.bracket_matching = true;
    } else if (is_endo(header, close1)) {
      sim.form = EndoForm{};
      sim.bracket_matching = true;
    } else if (is_endo(header, close0)) {
      sim.form = EndoForm{};
      sim.bracket_matching = false;
    } else {
      // Property lines start after the episim line that read_para returns.
      defs_from = read_para(sim, pre, os, header, close1, close0) + 1;
    }

    for (std::size_t j = defs_from; j < n; ++j) {
      sv line = uni::trim(lines_[j]);
      if (line.empty()) continue;
      if (line == sim_close_) {
        // The sim is placed with the location of its opening line.
        insert_sim(d_.sims, at(open + 1), std::move(sim));
        return j + 1;
      }
      if (starts(line, genos_)) {
        sim.genos_vocabulary = std::string(uni::trim(line.substr(genos_.size())));
      } else if (starts(line, long_open_)) {
        // j becomes the description's closing line, and the loop's ++j steps past it.
        j = read_long_description(sim, line, j);
      } else if (starts(line, short_open_)) {
        sv rest = line.substr(short_open_.size());
        if (!ends(rest, short_close_)) invalid(j + 1, cat(pre, "malformed short description"));
        sim.short_description = std::string(uni::trim(rest.substr(0, rest.size() - short_close_.size())));
      } else if (starts(line, parent_)) {
        // The line needs at least one character after the opener and must end in ")". "@^()" gives
        // an empty parent.
        if (line.size() <= parent_.size() || line.back() != ')')
          invalid(j + 1, cat(pre, "malformed parent reference"));
        sim.parent = std::string(line.substr(parent_.size(), line.size() - parent_.size() - 1));
      } else {
        invalid(j + 1, cat(pre, "unexpected definition content `", line, "`"));
      }
    }
    // The message spells the opener with this file's sigil and is located on the line after the
    // sim opener.
    fail(open + 2, ErrorKind::UnmatchedSim, cat(std::string(1, sigil_), "=== ", name));
  }

  bool is_endo(sv header, const std::string& close) const {
    // Example: for symbol "<<" with bracket matching, the header " grammata >>@" ends with close1
    // and has "grammata" before it.
    sv h = uni::trim_end(header);
    if (!ends(h, close)) return false;
    return h.substr(0, h.size() - close.size()).find("grammata") != sv::npos;
  }

  // The rest of a block sim's ostensive definition; returns the episim line.
  std::size_t read_para(Sim& sim, const std::string& pre, std::size_t os, sv header, const std::string& close1,
                        const std::string& close0) {
    ParaForm form;
    // The lengths 7 and 9 are the sizes of "(taxis)" and "[(taxis)]".
    if (starts(header, "(taxis)")) {
      form.taxis = Presence::Required;
      header.remove_prefix(7);
    } else if (starts(header, "[(taxis)]")) {
      form.taxis = Presence::Optional;
      header.remove_prefix(9);
    }
    sv lemma = uni::trim(header);
    // Five lemma forms are accepted: empty, "lemma", "[lemma]", "lemma=V" and "[lemma=V]". The
    // vocabulary name V is stored trimmed.
    if (std::optional<Presence> p = presence_of(lemma, "lemma", "[lemma]")) {
      form.lemma = *p;
    } else if (starts(lemma, "lemma=")) {
      form.lemma = Presence::Required;
      sim.lemma_vocabulary = std::string(uni::trim(lemma.substr(6)));
    } else if (lemma.size() >= 8 && starts(lemma, "[lemma=") && lemma.back() == ']') {
      form.lemma = Presence::Optional;
      sim.lemma_vocabulary = std::string(uni::trim(lemma.substr(7, lemma.size() - 8)));
    } else {
      invalid(os + 1, cat(pre, "unexpected header content `", lemma, "`"));
    }

    std::size_t ep = os + 1;
    sv episim_rest;
    // The episim line is the first line starting with either closer; as before, close1 wins a tie.
    for (; ep < lines_.size(); ++ep) {
      sv line = uni::trim(lines_[ep]);
      if (starts(line, close1)) {
        sim.bracket_matching = true;
        episim_rest = line.substr(close1.size());
        break;
      }
      if (starts(line, close0)) {
        sim.bracket_matching = false;
        episim_rest = line.substr(close0.size());
        break;
      }
    }
    if (ep >= lines_.size()) invalid(os + 1, cat(pre, "episim line not found"));

    sv words[2];
    std::size_t count = 0;
    // The loop stops once a third keyword line is seen. count then exceeds 2 and the check below
    // fails.
    for (std::size_t j = os + 1; j < ep && count <= 2; ++j) {
      sv line = uni::trim(lines_[j]);
      if (line.empty()) continue;
      if (count < 2) words[count] = line;
      ++count;
    }
    auto body_of = [](sv word, SimBody& body) {
      if (word == "grammata") body = SimBody::Grammata;
      else if (word == "stichos") body = SimBody::Stichos;
      else return false;
      return true;
    };
    // Each keyword must be a whole line: "autonym" then a body line, or a lone "grammata" or
    // "stichos" line. "autonym grammata" on one line is rejected.
    bool keywords_ok = (count == 1 && body_of(words[0], form.body)) ||
                       (count == 2 && words[0] == "autonym" && body_of(words[1], form.body));
    if (!keywords_ok)
      invalid(os + 1, cat(pre,
                          "expected optional property keywords (`autonym`) followed by a `grammata` or `stichos` "
                          "line in the ostensive definition"));
    form.autonym = count == 2;

    // What follows the closer on the episim line decides hypograph presence, the same way
    // presence_of decides lemma presence.
    sv hypograph = uni::trim(episim_rest);
    std::optional<Presence> p = presence_of(hypograph, "hypograph", "[hypograph]");
    if (!p) invalid(ep + 1, cat(pre, "unexpected episim-line content `", hypograph, "`"));
    form.hypograph = *p;
    sim.form = form;
    return ep;
  }

  // Returns the index of the description's last line.
  std::size_t read_long_description(Sim& sim, sv line, std::size_t open) const {
    sv rest = line.substr(long_open_.size());
    // Single-line form: opener, text and closer on one line. A lone opener leaves an empty rest,
    // which does not end with the closer, so it goes multi-line.
    if (ends(rest, long_close_)) {
      sim.long_description = std::string(uni::trim(rest.substr(0, rest.size() - long_close_.size())));
      return open;
    }
    // The closing line must hold only the closer. The lines between are joined with "\n" and the
    // whole result is trimmed.
    std::size_t close = open + 1;
    while (close < lines_.size() && uni::trim(lines_[close]) != long_close_) ++close;
    if (close >= lines_.size()) fail(open + 1, ErrorKind::UnmatchedSim, long_open_);
    std::string joined;
    for (std::size_t j = open + 1; j < close; ++j) {
      if (j > open + 1) joined += '\n';
      // Every carriage return that ends a line goes: written back, the line
      // splitter would take one of them, and the text would not read back.
      sv text = lines_[j];
      while (!text.empty() && text.back() == '\r') text.remove_suffix(1);
      joined.append(text);
    }
    sim.long_description = std::string(uni::trim(joined));
    return close;
  }

  enum class ImportForm { Whole, Exclude, Selection };

  // An import line read up to its resolution.
  struct PendingImport {
    std::size_t line_index = 0;
    ImportForm form = ImportForm::Whole;
    // id and tail are views into lines_ and so into the caller's text.
    sv id, tail;
  };

  sv read_import(std::size_t line_index, sv t) {
    sv rest = t.substr(import_.size());
    ImportForm form = ImportForm::Whole;
    sv id_part = rest;
    sv tail;
    // ":-:" is tested first, so a line that contains both separators is read as an exclusion.
    if (std::size_t p = rest.find(":-:"); p != sv::npos) {
      form = ImportForm::Exclude;
      id_part = rest.substr(0, p);
      tail = rest.substr(p + 3);
    } else if (std::size_t q = rest.find("::"); q != sv::npos) {
      form = ImportForm::Selection;
      id_part = rest.substr(0, q);
      tail = rest.substr(q + 2);
    }
    sv id = uni::trim(id_part);
    // The id is cut at its first "@".
    id = id.substr(0, id.find('@'));
    pending_ = PendingImport{line_index, form, id, tail};
    return id;
  }

  // Copies what it takes: the imported dialektos may be read again by the
  // next import line, or be a standard one shared between calls.
  void merge_import(std::size_t line_index, ImportForm form, sv id, sv tail, const Dialektos& imported) {
    using Form = ImportForm;
    const SourceLocation loc = at(line_index + 1);
    Import record;
    record.id = std::string(id);

    if (form == Form::Whole) {
      for (const auto& [symbol, sim] : imported.sims) insert_sim(d_.sims, loc, sim);
      record.spec = ImportWhole{};
    } else if (form == Form::Exclude) {
      // Listed symbols are skipped when present; a listed symbol the import lacks is not reported.
      std::vector<std::string> listed = parse_symbol_list(tail, loc);
      std::set<sv> skip(listed.begin(), listed.end());
      for (const auto& [symbol, sim] : imported.sims)
        if (!skip.count(symbol)) insert_sim(d_.sims, loc, sim);
      record.spec = ImportExclude{std::move(listed)};
    } else {
      sv selection = uni::trim(tail);
      // A bracketed selection requires every listed symbol to exist in the import, or UndefinedSim
      // is raised.
      if (starts(selection, "[")) {
        std::vector<std::string> listed = parse_symbol_list(selection, loc);
        for (const std::string& symbol : listed) {
          auto it = imported.sims.find(symbol);
          if (it == imported.sims.end()) raise(make_undefined_import_error(symbol, loc));
          insert_sim(d_.sims, loc, it->second);
        }
        record.spec = ImportSelect{std::move(listed)};
      } else {
        // A named form allows one symbol and an optional new symbol. Example: "<< >>" brings in
        // sim "<<" under the symbol ">>".
        std::vector<sv> words = split_ws_words(selection);
        if (words.size() > 2) invalid(loc.line, cat("malformed import: `", selection, "`"));
        std::string symbol = words.empty() ? std::string() : std::string(words[0]);
        auto it = imported.sims.find(symbol);
        if (it == imported.sims.end()) raise(make_undefined_import_error(symbol, loc));
        Sim sim = it->second;
        ImportNamed named{symbol, std::nullopt};
        if (words.size() == 2) {
          named.rename = std::string(words[1]);
          sim.symbol = *named.rename;
        }
        insert_sim(d_.sims, loc, std::move(sim));
        record.spec = std::move(named);
      }
    }
    // Import records are kept in the order the import lines appear.
    d_.imports.push_back(std::move(record));
  }

  std::vector<std::string> parse_symbol_list(sv text, const SourceLocation& loc) const {
    sv t = uni::trim(text);
    // "[]" is accepted and yields an empty list.
    if (t.size() < 2 || t.front() != '[' || t.back() != ']')
      invalid(loc.line, cat("expected `[sym ...]`, found `", t, "`"));
    std::vector<std::string> out;
    for (sv word : split_ws_words(t.substr(1, t.size() - 2))) out.emplace_back(word);
    return out;
  }

  std::vector<sv> lines_;
  sv path_;
  Dialektos& d_;
  // i_ is an index into lines_, 0-based; the error lines passed to at() are i_ + 1.
  std::size_t i_ = 0;  // the line read next
  bool declared_ = false;
  // pending_ is valid from the moment next_import returns an id until the matching merge_pending.
  PendingImport pending_;
  // sigil_ is "@" until read_declaration sets it from the declaration.
  char sigil_ = '@';
  std::string block_open_, block_close_, line_comment_, import_, vocab_open_, vocab_close_, sim_open_, sim_close_,
      genos_, long_open_, long_close_, short_open_, short_close_, parent_;
};

DefinitionReading::DefinitionReading(std::string_view text, std::string_view path, std::string_view id,
                                     Dialektos& out) {
  // Everything out held before is cleared or reset, so a reused Dialektos keeps nothing from an
  // earlier read.
  out.id = std::string(id);
  out.imports.clear();
  out.sims.clear();
  out.symbols.reset();
  out.names.reset();
  out.vocabularies.clear();
  out.glossai.clear();
  reader_ = std::make_unique<DefinitionReader>(text, path, out);
}

DefinitionReading::~DefinitionReading() = default;
// Moving hands over the reader pointer, which the reader's reference to out stays valid across.
// Move-assignment is deleted.
DefinitionReading::DefinitionReading(DefinitionReading&&) noexcept = default;

std::optional<std::string_view> DefinitionReading::next_import() { return reader_->next_import(); }
SourceLocation DefinitionReading::import_location() const { return reader_->import_location(); }
void DefinitionReading::merge_import(const Dialektos& imported) { reader_->merge_pending(imported); }

// Builds the reading and passes it to resolve_imports with provider and stack, which drive its
// imports.
void parse_definition_into(std::string_view text, std::string_view path, std::string_view id,
                           const SourceProvider& provider, ResolutionStack& stack, Dialektos& out) {
  DefinitionReading reading(text, path, id, out);
  resolve_imports(reading, provider, stack);
}

// Fills a fresh Dialektos and returns it.
Dialektos parse_definition(std::string_view text, std::string_view path, std::string_view id,
                           const SourceProvider& provider, ResolutionStack& stack) {
  Dialektos out;
  parse_definition_into(text, path, id, provider, stack, out);
  return out;
}

}  // namespace velra

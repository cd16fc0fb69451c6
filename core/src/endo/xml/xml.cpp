#include "endo/xml/xml.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <stdexcept>

#include "endo/common/import_error.h"
#include "lib/unicode.h"
#include "lib/white_space.h"

namespace velra {

namespace {

constexpr auto npos = std::string_view::npos;

enum class MarkupFlavour { Xml, Html };

[[noreturn]] void tokenizer_failure(MarkupFlavour flavour, const char* message) {
  if (flavour == MarkupFlavour::Xml) raise(make_tei_import_error(message));
  raise(make_import_error(ErrorKind::Message, "html", message));
}

std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + ('a' - 'A'));
  return out;
}

bool has_ascii_upper(std::string_view s) {
  for (char c : s)
    if (c >= 'A' && c <= 'Z') return true;
  return false;
}

[[noreturn]] void attribute_failure(const char* what, std::string_view name) {
  std::string message(what);
  message += " `";
  message += name;
  message += '`';
  raise(make_import_error(ErrorKind::Message, "html", message));
}

PlainText* plain_text(Inline& in) { return std::get_if<PlainText>(&in.node); }

void append_quoted(std::string_view text, std::string& out) {
  out += '"';
  std::size_t i = 0;
  while (i < text.size()) {
    std::size_t start = i;
    char32_t c = uni::next(text, i);
    switch (c) {
      case '\\': out += "\\\\"; continue;
      case '"': out += "\\\""; continue;
      case '\t': out += "\\t"; continue;
      case '\r': out += "\\r"; continue;
      case '\n': out += "\\n"; continue;
      case 0: out += "\\0"; continue;
      default: break;
    }
    bool plain = c < 0x80 ? (c >= 0x20 && c < 0x7F) : (uni::is_printable(c) && !uni::is_grapheme_extend(c));
    if (plain) {
      out.append(text.data() + start, i - start);
      continue;
    }
    out += "\\u{";
    uni::append_hex(out, c);
    out += '}';
  }
  out += '"';
}

void append_decoded_entities(std::string_view text, std::string& out);

// "<!DOCTYPE", its keyword in any case, as lenient readers take it.
bool is_doctype(std::string_view rest) {
  static constexpr std::string_view kKeyword = "<!DOCTYPE";
  if (rest.size() < kKeyword.size()) return false;
  for (std::size_t i = 0; i < kKeyword.size(); ++i) {
    char c = rest[i];
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - ('a' - 'A'));
    if (c != kKeyword[i]) return false;
  }
  return true;
}

std::string escape_ampersands(std::string_view data) {
  std::string out;
  out.reserve(data.size());
  for (char c : data) {
    if (c == '&')
      out += "&amp;";
    else
      out += c;
  }
  return out;
}

// White space at s[i], the ASCII case decided here without a call.
[[gnu::always_inline]] inline std::size_t white_space_len(std::string_view s, std::size_t i) {
  auto b = static_cast<unsigned char>(s[i]);
  if (b < 0x80) return (b == ' ' || (b >= 0x09 && b <= 0x0D)) ? 1 : 0;
  return uni::white_space_at(s, i);
}

// uni::trim_start and uni::trim, with ASCII decided without a call: tags
// are trimmed several times each.
[[gnu::always_inline]] inline std::string_view trim_start_tag(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    std::size_t n = white_space_len(s, i);
    if (n == 0) break;
    i += n;
  }
  return {s.data() + i, s.size() - i};
}

[[gnu::always_inline]] inline std::string_view trim_tag(std::string_view s) {
  s = trim_start_tag(s);
  std::size_t e = s.size();
  while (e > 0) {
    auto b = static_cast<unsigned char>(s[e - 1]);
    std::size_t n = b < 0x80 ? ((b == ' ' || (b >= 0x09 && b <= 0x0D)) ? 1 : 0) : uni::white_space_before(s, e);
    if (n == 0) break;
    e -= n;
  }
  return {s.data(), e};
}

// Walks the attributes of a tag, failing on a malformed one: `on(raw name,
// raw value)` for each one with a name, until it returns false. A name ends
// at white space or "="; a value is quoted; a value without a name is
// dropped.
template <class On>
void walk_attributes(std::string_view part, On on) {
  std::string_view rest = trim_tag(part);
  while (!rest.empty()) {
    std::size_t stop = 0;
    while (stop < rest.size() && rest[stop] != '=' && white_space_len(rest, stop) == 0) ++stop;
    std::string_view name = rest.substr(0, stop);
    rest = trim_start_tag(rest.substr(stop));
    std::string_view value;
    if (!rest.empty() && rest.front() == '=') {
      rest = trim_start_tag(rest.substr(1));
      if (rest.empty() || (rest.front() != '"' && rest.front() != '\''))
        attribute_failure("unquoted attribute value after", ascii_lower(name));
      std::size_t close = rest.find(rest.front(), 1);
      if (close == npos) attribute_failure("unterminated attribute", ascii_lower(name));
      value = rest.substr(1, close - 1);
      rest = trim_start_tag(rest.substr(close + 1));
    }
    if (!name.empty() && !on(name, value)) return;
  }
}

bool ascii_lower_equals(std::string_view raw, std::string_view lower) {
  if (raw.size() != lower.size()) return false;
  for (std::size_t i = 0; i < raw.size(); ++i) {
    char c = raw[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + ('a' - 'A'));
    if (c != lower[i]) return false;
  }
  return true;
}

}  // namespace

// ---- tokenizer -------------------------------------------------------------

// The failures of the scanner do not name the format that called it: every
// XML reader's reads as the TEI reader's ("tei import: ...", a resource that
// cannot be read), and a malformed attribute, in either flavour, as the HTML
// reader's ("html import: ..."). The scanner was written for those two
// readers and the others came to share it; the words of a message stay as
// callers have always had them, so the shared scanner keeps its own rather
// than taking the caller's format name.

namespace xml {

static_assert(sizeof(Token) <= 32, "a token list costs a few times its text at most");

namespace {

// One scan of a text into tokens, one construct per member: texts, the
// constructs opened by "<!" or "<?", and tags.
// The scan stops after each construct, so that a reader takes the tokens as
// they come.
template <MarkupFlavour flavour>
class TagScan {
 public:
  TagScan(std::string_view text, TokenWindow& tokens, std::deque<std::string>& owned, bool body_only)
      : text_(text), tokens_(tokens), owned_(owned), body_only_(body_only) {}

  // The next construct, with the text before it; false at the end.
  bool step() {
    const std::size_t end = text_.size();
    if (pos_ >= end) return false;
    std::size_t pos = pos_;
    std::size_t lt = text_.find('<', pos);
    if (lt == npos) {
      push_text(text_.substr(pos), false, pos, end);
      pos_ = end;
      return true;
    }
    if (lt != pos) text_before(pos, lt);
    pos = lt;
    if (pos + 1 < end && text_[pos + 1] == '!') {
      pos = bang(pos);
    } else if (!kHtml && pos + 1 < end && text_[pos + 1] == '?') {
      pos = processing_instruction(pos);
    } else {
      pos = tag(pos);
    }
    pos_ = pos;
    return true;
  }

 private:
  static constexpr bool kHtml = flavour == MarkupFlavour::Html;

  [[noreturn]] static void fail(const char* message) { tokenizer_failure(flavour, message); }

  // Where the last Text token's character data ends in the input: a CDATA
  // section continues the text it touches, so that "a<![CDATA[b]]>c" reads
  // as one text, as it would without the section. Such a text is rewritten
  // into `owned_`, the section's "&" escaped so that every reader, which
  // decodes text, gets it back unchanged. (HTML has no sections, so its
  // texts never join.)
  void push_text(std::string_view data, bool cdata, std::size_t from, std::size_t to) {
    if (kHtml) {
      if (!data.empty()) emit(Text{data});
      return;
    }
    if (text_end_ == from) {
      if (joined_ == nullptr) joined_ = &owned_.emplace_back(std::get<Text>(tokens_.back()).text);
      if (cdata)
        *joined_ += escape_ampersands(data);
      else
        *joined_ += data;
      std::get<Text>(tokens_.back()).text = *joined_;
    } else if (data.empty()) {
      return;
    } else if (cdata) {
      joined_ = &owned_.emplace_back(escape_ampersands(data));
      tokens_.push_back(Text{*joined_});
    } else {
      joined_ = nullptr;
      tokens_.push_back(Text{data});
    }
    text_end_ = to;
  }

  // The character data from `pos` up to the "<" at `lt`.
  void text_before(std::size_t pos, std::size_t lt) {
    // Most texts join nothing: pushed here, without the joining's work.
    if (kHtml) {
      emit(Text{text_.substr(pos, lt - pos)});
    } else if (text_end_ != pos) {
      tokens_.push_back(Text{text_.substr(pos, lt - pos)});
      joined_ = nullptr;
      text_end_ = lt;
    } else {
      push_text(text_.substr(pos, lt - pos), false, pos, lt);
    }
  }

  // A comment, a CDATA section or a declaration at `pos`; returns where the
  // text goes on.
  std::size_t bang(std::size_t pos) {
    std::string_view rest = text_.substr(pos);
    if (rest.starts_with("<!--")) {
      // Searched from the "<" itself, so "<!-->" is already complete.
      std::size_t close = text_.find("-->", pos);
      if (close == npos) fail("unterminated comment");
      return close + 3;
    }
    if (!kHtml && rest.starts_with("<![CDATA[")) {
      std::size_t close = text_.find("]]>", pos + 9);
      if (close == npos) fail("unterminated declaration");
      push_text(text_.substr(pos + 9, close - pos - 9), true, pos, close + 3);
      return close + 3;
    }
    std::size_t gt = text_.find('>', pos);
    if (gt == npos) fail("unterminated declaration");
    // Only a DOCTYPE has an internal subset, opened by a "[" before that
    // ">"; the search stays inside the declaration so that it costs
    // nothing extra.
    const void* bracket = kHtml || !is_doctype(rest) ? nullptr : std::memchr(text_.data() + pos, '[', gt - pos);
    if (bracket == nullptr) return gt + 1;
    std::size_t b = static_cast<std::size_t>(static_cast<const char*>(bracket) - text_.data());
    std::size_t close = text_.find("]>", b);
    if (close == npos) fail("unterminated declaration");
    return close + 2;
  }

  // A processing instruction may hold any ">" or "[" before its "?>".
  std::size_t processing_instruction(std::size_t pos) {
    std::size_t close = text_.find("?>", pos + 2);
    if (close == npos) fail("unterminated declaration");
    return close + 2;
  }

  // An opening, closing or self-closing tag at `pos`.
  std::size_t tag(std::size_t pos) {
    std::size_t gt = text_.find('>', pos);
    if (gt == npos) fail("unterminated tag");
    std::string_view inner = text_.substr(pos + 1, gt - pos - 1);
    if (!inner.empty() && inner.front() == '/')
      close_tag(inner.substr(1));
    else
      open_tag(inner);
    return gt + 1;
  }

  void close_tag(std::string_view after_slash) {
    std::string_view name = trim_tag(after_slash);
    if (kHtml && has_ascii_upper(name)) name = lowered(name);
    emit(Close{name});
  }

  // An HTML name with a capital, lowercased: the names the reader knows
  // cost nothing, others a string of their own.
  std::string_view lowered(std::string_view name) {
    static constexpr std::string_view kKnown[] = {
        "a",  "blockquote", "body", "br", "code", "div", "em", "h1",  "h2",   "h3",   "h4",     "h5",
        "h6", "head",       "html", "img", "li",  "ol",  "p",  "pre", "span", "strong", "title", "ul"};
    for (std::string_view known : kKnown)
      if (ascii_lower_equals(name, known)) return known;
    return owned_.emplace_back(ascii_lower(name));
  }

  void open_tag(std::string_view inner) {
    bool self_closing = !inner.empty() && inner.back() == '/';
    if (self_closing) inner.remove_suffix(1);
    inner = trim_tag(inner);
    std::size_t name_end = 0;
    while (name_end < inner.size() && white_space_len(inner, name_end) == 0) ++name_end;
    std::string_view name = inner.substr(0, name_end);
    if (name.empty()) fail("empty tag");
    std::string_view attr_part;
    if (name_end < inner.size()) attr_part = trim_tag(inner.substr(name_end));
    // Validated now, so that a malformed attribute fails where it stands;
    // the values are decoded only when a reader asks for one, unless one
    // holds an entity: then the list is rewritten with its values decoded.
    bool entity = false;
    walk_attributes(attr_part, [&](std::string_view, std::string_view value) {
      if (value.find('&') != npos) entity = true;
      return true;
    });
    bool capital = kHtml && has_ascii_upper(name);
    // Without attributes the name needs no place beside them.
    if (capital && attr_part.empty()) {
      name = lowered(name);
      capital = false;
    }
    if (entity || capital) rewrite_tag(name, attr_part, entity, capital);
    emit(Open{name, attr_part, self_closing});
  }

  // The tag's name lowercased or its attribute values decoded, into a
  // string of its own that `name` and `attr_part` then view.
  void rewrite_tag(std::string_view& name, std::string_view& attr_part, bool entity, bool capital) {
    std::string& rewritten = owned_.emplace_back(capital ? ascii_lower(name) : std::string(name));
    rewritten.reserve(name.size() + attr_part.size());
    if (entity) {
      std::size_t copied = 0;
      walk_attributes(attr_part, [&](std::string_view, std::string_view value) {
        if (value.empty()) return true;  // also a name without a value, which has no place in the text
        std::size_t at = static_cast<std::size_t>(value.data() - attr_part.data());
        rewritten.append(attr_part, copied, at - copied);
        append_decoded_entities(value, rewritten);
        copied = at + value.size();
        return true;
      });
      rewritten.append(attr_part, copied);
    } else {
      rewritten += attr_part;
    }
    const std::size_t name_size = name.size();
    name = std::string_view(rewritten).substr(0, name_size);
    attr_part = std::string_view(rewritten).substr(name_size);
  }

  // A token as scanned; in the body-only HTML scan, the html and body tags
  // and the head with all it holds are passed over. Such a scan joins no
  // texts, so a dropped token leaves none to join.
  void emit(Token&& token) {
    if (kHtml && body_only_ && drops(token)) return;
    if (adjust_ != nullptr) adjust_(token);
    tokens_.push_back(std::move(token));
  }

 public:
  void (*adjust_)(Token&) = nullptr;  // each tag as it is scanned

 private:

  bool drops(const Token& t) {
    if (in_head_) {
      if (const auto* c = std::get_if<Close>(&t); c != nullptr && c->name == "head") in_head_ = false;
      return true;
    }
    if (const auto* o = std::get_if<Open>(&t)) {
      if (o->name == "html" || o->name == "body") return true;
      if (o->name == "head") {
        in_head_ = true;
        return true;
      }
    } else if (const auto* c = std::get_if<Close>(&t)) {
      if (c->name == "html" || c->name == "body") return true;
    }
    return false;
  }

  std::string_view text_;
  TokenWindow& tokens_;
  std::deque<std::string>& owned_;
  std::size_t pos_ = 0;
  std::size_t text_end_ = npos;
  std::string* joined_ = nullptr;  // the owned string of the last text, if any
  const bool body_only_;
  bool in_head_ = false;
};

template <MarkupFlavour flavour>
struct ScanState final : Tokens::State {
  ScanState(std::string_view text, bool body_only, void (*adjust)(Token&) = nullptr)
      : scan(text, items, owned, body_only), text_(text), body_only_(body_only) {
    scan.adjust_ = adjust;
  }
  bool scan_to(std::size_t end) override {
    while (items.end() <= end)
      if (!scan.step()) return false;
    return true;
  }
  std::unique_ptr<Tokens::State> fresh() const override {
    return std::make_unique<ScanState>(text_, body_only_, scan.adjust_);
  }
  TagScan<flavour> scan;

 private:
  std::string_view text_;
  bool body_only_;
};

// The state of a list with nothing to scan.
struct NoScan final : Tokens::State {
  NoScan() { finished = true; }
  bool scan_to(std::size_t) override { return false; }
  std::unique_ptr<Tokens::State> fresh() const override { return std::make_unique<NoScan>(); }
};

}  // namespace

Tokens::Tokens() : state_(std::make_unique<NoScan>()) {}
Tokens::Tokens(std::unique_ptr<State> state) : state_(std::move(state)) {}
Tokens::Tokens(Tokens&&) noexcept = default;
Tokens& Tokens::operator=(Tokens&&) noexcept = default;
Tokens::~Tokens() = default;

// Scans until token i is final (one more token stands after it) or the
// text ends; a few more, so that the scan is not entered once per token
// (what it finds beyond is seen in time all the same: its failures win
// wherever they lie).
bool Tokens::fill(std::size_t i) const {
  State& s = *state_;
  if (s.finished) return i < window_end();
  // No further than the end of the text (scan_all's way of asking for it).
  const std::size_t target = i < SIZE_MAX - 2 - kScanAhead ? i + 1 + kScanAhead : SIZE_MAX - 1;
  try {
    if (!s.scan_to(target)) s.finished = true;
  } catch (...) {
    // Already raised: the rest is not scanned again.
    s.finished = true;
    throw;
  }
  s.ready = s.finished ? window_end() : window_end() - 1;
  return i < s.ready;
}

void Tokens::out_of_window() { throw std::logic_error("xml token asked for outside the scanned window"); }

void Tokens::scan_all() const {
  if (base() != 0) out_of_window();
  has(SIZE_MAX - 1);
}

void Tokens::scan_rest() const {
  State& s = *state_;
  if (s.finished) return;
  try {
    while (s.scan_to(s.items.end() + kScanAhead)) s.items.release_before(s.items.end());
  } catch (...) {
    // Already raised: the rest is not scanned again.
    s.finished = true;
    throw;
  }
  s.finished = true;
  s.ready = window_end();
}

std::size_t Tokens::count_all() const {
  std::unique_ptr<State> scan = state_->fresh();
  while (scan->scan_to(scan->items.end() + kScanAhead)) scan->items.release_before(scan->items.end());
  return scan->items.end();
}

Tokens Tokens::rescan() const { return Tokens(state_->fresh()); }

TokenWindow::~TokenWindow() {
  for (std::size_t k = head_; k < chunks_.size(); ++k) delete[] chunks_[k];
  delete[] spare_;
}

void TokenWindow::add_chunk() {
  if ((base_ >> kShift) > first_chunk_) drop_chunks();
  Token* chunk = spare_ != nullptr ? spare_ : new Token[kMask + 1];
  spare_ = nullptr;
  chunks_.push_back(chunk);
  tail_ = chunk;
}

const Token& TokenWindow::cold_at(std::size_t i) const {
  hot_chunk_ = i >> kShift;
  hot_ = chunk_of(i);
  return hot_[i & kMask];
}

void TokenWindow::drop_chunks() {
  hot_chunk_ = SIZE_MAX;
  while ((base_ >> kShift) > first_chunk_) {
    delete[] spare_;
    spare_ = chunks_[head_];
    ++head_;
    ++first_chunk_;
  }
  // The list of chunks is compacted once half of it is gone: each pointer
  // moves a bounded number of times.
  if (head_ * 2 > chunks_.size()) {
    chunks_.erase(chunks_.begin(), chunks_.begin() + static_cast<std::ptrdiff_t>(head_));
    head_ = 0;
  }
}


Tokens tokenize(std::string_view text) {
  return Tokens(std::make_unique<ScanState<MarkupFlavour::Xml>>(text, false));
}
Tokens tokenize(std::string_view text, void (*adjust)(Token&)) {
  return Tokens(std::make_unique<ScanState<MarkupFlavour::Xml>>(text, false, adjust));
}
Tokens tokenize_html(std::string_view text) {
  return Tokens(std::make_unique<ScanState<MarkupFlavour::Html>>(text, false));
}
Tokens tokenize_html_body(std::string_view text) {
  return Tokens(std::make_unique<ScanState<MarkupFlavour::Html>>(text, true));
}

}  // namespace xml

std::optional<std::string_view> find_attribute_value(const xml::Open& open, std::string_view name) {
  std::optional<std::string_view> found;
  walk_attributes(open.attr_text(), [&](std::string_view raw, std::string_view value) {
    if (!ascii_lower_equals(raw, name)) return true;
    found = value;
    return false;
  });
  return found;
}

void find_attribute_values(const xml::Open& open, std::initializer_list<std::string_view> names,
                           std::optional<std::string_view>* found) {
  std::size_t missing = names.size();
  walk_attributes(open.attr_text(), [&](std::string_view raw, std::string_view value) {
    std::size_t k = 0;
    for (std::string_view name : names) {
      if (!found[k] && ascii_lower_equals(raw, name)) {
        found[k] = value;
        --missing;
        break;
      }
      ++k;
    }
    return missing != 0;
  });
}

// ---- element walking -------------------------------------------------------

std::size_t find_closing_tag(const xml::Tokens& tokens, std::size_t start, std::string_view name) {
  std::size_t depth = 1;
  for (std::size_t i = start; tokens.has(i); ++i) {
    if (const auto* open = std::get_if<xml::Open>(&tokens[i])) {
      if (!open->self_closing() && open->name == name) ++depth;
    } else if (const auto* close = std::get_if<xml::Close>(&tokens[i])) {
      if (close->name == name && --depth == 0) return i + 1;
    }
  }
  raise(make_tei_import_error(unterminated_element_message(name)));
}

void push_collapsed_text(Inlines& run, const xml::Text& text) {
  NodeText plain = decoded_collapsed_text(text.text);
  if (!plain.empty()) run.push_back(make_plain_text(std::move(plain)));
}

std::pair<std::string, std::size_t> read_element_text(const xml::Tokens& tokens, std::size_t start,
                                                      std::string_view name) {
  std::string buffer;
  for (std::size_t i = start;; ++i) {
    if (!tokens.has(i)) raise(make_docbook_import_error(unterminated_element_message(name)));
    const xml::Token& token = tokens[i];
    if (const auto* t = std::get_if<xml::Text>(&token)) {
      append_decoded_entities(t->text, buffer);
      continue;
    }
    if (const auto* close = std::get_if<xml::Close>(&token); close != nullptr && close->name == name) {
      std::size_t first = buffer.find_first_not_of('\n');
      if (first == std::string::npos) {
        buffer.clear();
      } else {
        buffer.erase(buffer.find_last_not_of('\n') + 1);
        buffer.erase(0, first);
      }
      return {std::move(buffer), i + 1};
    }
    std::string in = " in <";
    in += name;
    in += '>';
    raise(make_docbook_import_error(xml_token_message("unsupported ", token, in)));
  }
}

// ---- texts -----------------------------------------------------------------

namespace {

// One left-to-right pass is the same as the three passes "&lt;", "&gt;",
// "&amp;" in turn: no replacement can create or overlap another entity, and
// the output never grows.
void append_decoded_entities(std::string_view text, std::string& out) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t amp = text.find('&', pos);
    if (amp == npos) break;
    out.append(text, pos, amp - pos);
    std::string_view at = text.substr(amp);
    if (at.starts_with("&lt;")) {
      out += '<';
      pos = amp + 4;
    } else if (at.starts_with("&gt;")) {
      out += '>';
      pos = amp + 4;
    } else if (at.starts_with("&amp;")) {
      out += '&';
      pos = amp + 5;
    } else {
      out += '&';
      pos = amp + 1;
    }
  }
  out.append(text, pos);
}

}  // namespace

std::string decode_xml_entities(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  append_decoded_entities(text, out);
  return out;
}

std::string collapse_whitespace(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    std::size_t n = uni::white_space_at(text, i);
    if (n == 0) {
      out += text[i++];
      continue;
    }
    out += ' ';
    do i += n;
    while ((n = uni::white_space_at(text, i)) != 0);
  }
  return out;
}

// Whether the 8 bytes at `p` copy as they are: printable ASCII but "&",
// each space followed by another such byte within the word; but for a space
// as the last byte, which `last_space` then tells, for the caller to judge
// with the byte after the word.
inline bool plain_word(const char* p, bool& last_space) {
  constexpr std::uint64_t kOnes = 0x0101010101010101ull;
  constexpr std::uint64_t kHigh = 0x8080808080808080ull;
  std::uint64_t x;
  std::memcpy(&x, p, 8);
  if ((x & kHigh) != 0) return false;
  // The bytes below 0x20 or equal to "&" (no byte has its top bit here,
  // so nothing borrows across bytes).
  std::uint64_t control = (x - 0x20 * kOnes) & kHigh;
  std::uint64_t a = x ^ (0x26 * kOnes);
  std::uint64_t amp = (a - kOnes) & ~a & kHigh;
  if ((control | amp) != 0) return false;
  std::uint64_t sp = x ^ (0x20 * kOnes);
  std::uint64_t spaces = ~(((sp & ~kHigh) + ~kHigh) | sp) & kHigh;
  if constexpr (std::endian::native == std::endian::little) {
    last_space = (spaces >> 63) != 0;
    return (spaces & (spaces >> 8)) == 0;
  } else {
    last_space = (spaces & 0x80) != 0;
    return (spaces & (spaces << 8)) == 0;
  }
}

// The same as collapse_whitespace(decode_xml_entities(raw)): an entity
// decodes to neither white space nor part of a longer character, so the two
// passes can be one.
// The end of the run from j on that decodes and collapses to itself.
inline std::size_t plain_run_end(std::string_view raw, std::size_t j) {
  const std::size_t n = raw.size();
  while (j < n) {
    bool last_space = false;
    if (j + 8 <= n) {
      if (plain_word(raw.data() + j, last_space)) {
        // A space last is its own collapse before the end or an ASCII
        // character, as below.
        if (!last_space || j + 8 == n ||
            (static_cast<unsigned char>(raw[j + 8]) > ' ' && static_cast<unsigned char>(raw[j + 8]) < 0x80)) {
          j += 8;
          continue;
        }
      }
    } else {
      // The last few bytes, padded with a letter: a space before the end
      // copies as it is, as one before a letter does.
      char tail[8];
      std::memset(tail, 'a', sizeof tail);
      std::memcpy(tail, raw.data() + j, n - j);
      if (plain_word(tail, last_space)) return n;
    }
    auto b = static_cast<unsigned char>(raw[j]);
    if (b > ' ' && b != '&' && b < 0x80) {
      ++j;
      continue;
    }
    // A lone space before an ASCII character is its own collapse.
    if (b == ' ' && (j + 1 == n || (static_cast<unsigned char>(raw[j + 1]) > ' ' &&
                                    static_cast<unsigned char>(raw[j + 1]) < 0x80))) {
      ++j;
      continue;
    }
    break;
  }
  return j;
}

void append_decoded_collapsed(std::string_view raw, std::string& out) {
  const std::size_t n = raw.size();
  std::size_t i = 0;
  while (i < n) {
    std::size_t j = plain_run_end(raw, i);
    out.append(raw, i, j - i);
    i = j;
    if (i >= n) break;
    auto b = static_cast<unsigned char>(raw[i]);
    if (b == '&') {
      std::string_view at = raw.substr(i);
      if (at.starts_with("&lt;")) {
        out += '<';
        i += 4;
      } else if (at.starts_with("&gt;")) {
        out += '>';
        i += 4;
      } else if (at.starts_with("&amp;")) {
        out += '&';
        i += 5;
      } else {
        out += '&';
        i += 1;
      }
      continue;
    }
    std::size_t w = white_space_len(raw, i);
    if (w == 0) {
      out += raw[i++];
      continue;
    }
    out += ' ';
    do i += w;
    while (i < n && (w = white_space_len(raw, i)) != 0);
  }
}

NodeText decoded_collapsed_text(std::string_view raw) {
  // Most texts decode to themselves: they stay views of the input.
  if (plain_run_end(raw, 0) == raw.size()) return NodeText::of(raw);
  return NodeText(decode_collapsed(raw));
}

std::string decode_collapsed(std::string_view raw) {
  std::string out;
  out.reserve(raw.size());
  append_decoded_collapsed(raw, out);
  return out;
}

void trim_text_start(NodeText& text) {
  if (text.empty()) return;
  if (auto b = static_cast<unsigned char>(text.front()); b > ' ' && b < 0x80) return;
  text.drop_front(text.size() - uni::trim_start(text).size());
}

void trim_text_end(NodeText& text) {
  if (text.empty()) return;
  if (auto b = static_cast<unsigned char>(text.back()); b > ' ' && b < 0x80) return;
  text.resize(uni::trim_end(text).size());
}

void trim_inline_run(Inlines& run) {
  auto blank_text = [](const Inline& in) {
    const auto* t = std::get_if<PlainText>(&in.node);
    return t != nullptr && uni::is_blank(t->text);
  };
  std::size_t first = 0;
  while (first < run.size() && blank_text(run[first])) ++first;
  std::size_t last = run.size();
  while (last > first && blank_text(run[last - 1])) --last;
  run.erase(run.begin() + last, run.end());
  run.erase(run.begin(), run.begin() + first);
  if (run.empty()) return;
  if (PlainText* t = plain_text(run.front())) trim_text_start(t->text);
  if (PlainText* t = plain_text(run.back())) trim_text_end(t->text);
}

void trim_outer_texts(Inlines& run) {
  if (run.empty()) return;
  if (PlainText* t = plain_text(run.front())) {
    trim_text_start(t->text);
    if (t->text.empty()) {
      run.erase(run.begin());
      if (run.empty()) return;
    }
  }
  if (PlainText* t = plain_text(run.back())) {
    trim_text_end(t->text);
    if (t->text.empty()) run.pop_back();
  }
}

// ---- debug text and errors -------------------------------------------------

std::string format_xml_token_debug(const xml::Token& token) {
  std::string out;
  if (const auto* open = std::get_if<xml::Open>(&token)) {
    out += "Open { name: ";
    append_quoted(open->name, out);
    out += ", attrs: [";
    bool first = true;
    walk_attributes(open->attr_text(), [&](std::string_view raw, std::string_view value) {
      if (!first) out += ", ";
      first = false;
      out += '(';
      append_quoted(ascii_lower(raw), out);
      out += ", ";
      append_quoted(value, out);
      out += ')';
      return true;
    });
    out += "], self_closing: ";
    out += open->self_closing() ? "true" : "false";
    out += " }";
  } else if (const auto* close = std::get_if<xml::Close>(&token)) {
    out += "Close(";
    append_quoted(close->name, out);
    out += ')';
  } else {
    out += "Text(";
    append_quoted(std::get<xml::Text>(token).text, out);
    out += ')';
  }
  return out;
}

std::string xml_token_message(std::string_view before, const xml::Token& token, std::string_view after) {
  std::string m(before);
  m += format_xml_token_debug(token);
  m += after;
  return m;
}


std::string bare_text_message(std::string_view raw) {
  std::string m = "bare text at block level: `";
  m += uni::trim(raw);
  m += '`';
  return m;
}

std::string unterminated_element_message(std::string_view name) {
  std::string m = "unterminated <";
  m += name;
  m += '>';
  return m;
}

CoreError make_tei_import_error(std::string message) {
  return make_import_error(ErrorKind::UnreadableResource, "tei", message);
}

CoreError make_docbook_import_error(std::string message) {
  return make_import_error(ErrorKind::UnreadableResource, "docbook", message);
}

CoreError make_jats_import_error(std::string message) {
  return make_import_error(ErrorKind::UnreadableResource, "jats", message);
}

}  // namespace velra

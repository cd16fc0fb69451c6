// The small XML front end every XML-based importer shares: a flat token
// stream (no element tree), attribute lists, the three entities, and the helpers
// the element handlers have in common. Lenient by design: no namespaces, no
// character references, no well-formedness checks beyond the tokenizer's.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "dendron/builders.h"
#include "dendron/document.h"
#include "lib/error.h"

namespace velra {

// The importers' tokens: views into the text they were read from (or into
// strings the scan keeps for the whole call, for the rare text or tag that
// had to be rewritten), so that tokenizing copies nothing. The text must
// outlive them.
namespace xml {

// 24 bytes: the attributes are placed by their distance from the name's
// end, and the self-closing flag is the top bit of their size (a text is
// at most 1 GiB).
struct Open {
  Open() = default;
  Open(std::string_view tag_name, std::string_view attrs, bool closes_itself)
      : name(tag_name),
        attr_gap_(static_cast<std::uint32_t>(attrs.empty() ? 0 : attrs.data() - (tag_name.data() + tag_name.size()))),
        attr_bits_(static_cast<std::uint32_t>(attrs.size()) | (closes_itself ? kSelfClosing : 0)) {}

  std::string_view name;  // case kept (ASCII-lowercased in HTML)
  bool self_closing() const { return (attr_bits_ & kSelfClosing) != 0; }
  // The attributes as written (validated when tokenized), read on demand.
  std::string_view attr_text() const {
    return {name.data() + name.size() + attr_gap_, attr_bits_ & ~kSelfClosing};
  }
  // Keeps the first `n` bytes of the name, the attributes where they are.
  void keep_name_prefix(std::size_t n) {
    attr_gap_ += static_cast<std::uint32_t>(name.size() - n);
    name = name.substr(0, n);
  }

 private:
  static constexpr std::uint32_t kSelfClosing = 0x80000000u;
  std::uint32_t attr_gap_ = 0;
  std::uint32_t attr_bits_ = 0;
};
struct Close {
  std::string_view name;
};
// Raw character data: entities undecoded, white space untouched.
struct Text {
  std::string_view text;
};

using Token = std::variant<Open, Close, Text>;

// Tokens by their index in the whole list, held from `base` on in chunks
// that stay where they are: a reference to a token holds until it is
// released. A chunk wholly released is freed (one is kept for the next).
class TokenWindow {
 public:
  TokenWindow() = default;
  TokenWindow(const TokenWindow&) = delete;
  TokenWindow& operator=(const TokenWindow&) = delete;
  ~TokenWindow();

  std::size_t base() const { return base_; }
  std::size_t end() const { return end_; }
  const Token& operator[](std::size_t i) const {
    // Readers walk on: the chunk asked for last is most often asked again.
    if ((i >> kShift) == hot_chunk_) return hot_[i & kMask];
    return cold_at(i);
  }
  Token& back() { return tail_[-1]; }
  void push_back(Token&& token) {
    if ((end_ & kMask) == 0) add_chunk();
    *tail_++ = std::move(token);
    ++end_;
  }
  // Tokens before `i` go, but for the last one; their chunks are freed as
  // the next chunk is needed.
  void release_before(std::size_t i) {
    if (i > base_ && end_ != 0) base_ = i < end_ ? i : end_ - 1;
  }

 private:
  static constexpr std::size_t kShift = 7;  // 128 tokens, 4 KB
  static constexpr std::size_t kMask = (std::size_t{1} << kShift) - 1;
  Token* chunk_of(std::size_t i) const { return chunks_[head_ + (i >> kShift) - first_chunk_]; }
  void add_chunk();
  void drop_chunks();
  const Token& cold_at(std::size_t i) const;

  std::vector<Token*> chunks_;  // from head_ on: chunk first_chunk_, first_chunk_ + 1, ...
  std::size_t head_ = 0;
  std::size_t first_chunk_ = 0;
  std::size_t base_ = 0;
  std::size_t end_ = 0;
  Token* spare_ = nullptr;
  Token* tail_ = nullptr;  // where the next token goes
  mutable std::size_t hot_chunk_ = SIZE_MAX;
  mutable const Token* hot_ = nullptr;
};

// The tokens of one text, scanned as a reader asks for them: a reader walks
// them by index, and what it has passed and will not look at again it
// releases, so that only a short window of them is ever held. The indexes
// stay those of the whole list. A token seen through has() or [] is final:
// the scan runs ahead of it (a few hundred tokens, so that scanner and
// reader take turns seldom; one at least, since a CDATA section may still
// join the text before it).
//
// The scan's failures are the text's, wherever they lie: read_all() has a
// reader's run end with a scan of the rest, so that a scanner failure
// anywhere wins over the reader's own, as if the text were scanned whole
// first.
class Tokens {
 public:
  struct State;

  Tokens();
  explicit Tokens(std::unique_ptr<State> state);
  Tokens(Tokens&&) noexcept;
  Tokens& operator=(Tokens&&) noexcept;
  Tokens(const Tokens&) = delete;
  Tokens& operator=(const Tokens&) = delete;
  ~Tokens();

  // Whether token `i` exists, scanning on to it. Scanning does not change
  // what the tokens are, so it is allowed through a const list.
  bool has(std::size_t i) const { return i < ready() || fill(i); }
  // Token `i`, which must exist and not be released.
  const Token& operator[](std::size_t i) const {
    // One comparison for both bounds: below base, the difference wraps.
    if (i - base() >= ready() - base() && (!has(i) || i < base())) out_of_window();
    return item(i);
  }
  // Tokens before `i` will not be asked for again. The last token scanned
  // stays, for a section to join.
  void release_before(std::size_t i) const;

  // The whole list, for readers and tests that walk it as one: scans the
  // rest and keeps it. Nothing may have been released.
  std::size_t size() const {
    if (!done()) scan_all();
    return window_end();
  }
  bool empty() const { return !has(0); }
  struct Walk {
    const Tokens* tokens;
    std::size_t i;
    const Token& operator*() const { return (*tokens)[i]; }
    Walk& operator++() {
      ++i;
      return *this;
    }
    bool operator!=(const Walk& other) const { return i != other.i; }
  };
  Walk begin() const { return {this, base()}; }
  Walk end() const { return {this, size()}; }

  // The first token still held, and the index after the last one scanned.
  std::size_t base() const;
  std::size_t window_end() const;

  // Scans the rest of the text without keeping it, for its failures.
  void scan_rest() const;
  // How many tokens the whole text has, counted by a scan of its own that
  // keeps nothing; the list itself is left where it is.
  std::size_t count_all() const;
  // A new list of the same text's tokens, scanned from the start.
  Tokens rescan() const;

 private:
  bool done() const;
  std::size_t ready() const;
  const Token& item(std::size_t i) const;
  bool fill(std::size_t i) const;
  void scan_all() const;
  [[noreturn]] static void out_of_window();
  static constexpr std::size_t kScanAhead = 512;

  std::unique_ptr<State> state_;
};

// What a list holds: the window of tokens, the strings they may view, and
// the scan that makes more.
struct Tokens::State {
  virtual ~State() = default;
  // Scans on into `items` until they end past `end` or the text ends;
  // false at the end of the text.
  virtual bool scan_to(std::size_t end) = 0;
  // A new scan of the same text from its start.
  virtual std::unique_ptr<State> fresh() const = 0;

  TokenWindow items;
  // Texts joined to a CDATA section, tags whose attribute values held an
  // entity (the name, then the list with its values decoded) and HTML names
  // that held a capital, rewritten; a deque keeps each string where it is.
  std::deque<std::string> owned;
  bool finished = false;  // the text is scanned to its end, or the scan failed
  std::size_t ready = 0;  // the tokens before it are final
};

inline std::size_t Tokens::window_end() const { return state_->items.end(); }
inline bool Tokens::done() const { return state_->finished; }
inline std::size_t Tokens::ready() const { return state_->ready; }
inline std::size_t Tokens::base() const { return state_->items.base(); }
inline const Token& Tokens::item(std::size_t i) const { return state_->items[i]; }
inline void Tokens::release_before(std::size_t i) const { state_->items.release_before(i); }

// The one tag scanner. CDATA sections become character data, joined to the
// text they touch; comments, declarations (with a DOCTYPE's internal subset)
// and processing instructions are skipped. Failures are worded
// "tei import: ...".
Tokens tokenize(std::string_view text);
// The same with each tag passed through `adjust` as it is scanned.
Tokens tokenize(std::string_view text, void (*adjust)(Token&));
// The HTML flavour: no "<?" constructs, no CDATA and no internal subsets
// (each is a tag or a declaration up to its first ">"), element names
// ASCII-lowercased, failures worded "html import: ..." (kind Message).
Tokens tokenize_html(std::string_view text);
// The HTML flavour without the document's frame: html and body tags and the
// whole head are passed over.
Tokens tokenize_html_body(std::string_view text);

// Runs `read`, then scans what it left of `tokens`: a failure of the
// scanner anywhere in the text wins over one of the reader, even earlier.
template <class Read>
void read_all(const Tokens& tokens, Read&& read) {
  try {
    read();
  } catch (const CoreError&) {
    tokens.scan_rest();
    throw;
  }
  tokens.scan_rest();
}

}  // namespace xml

// The value of the attribute `name` (ASCII-lowercase), entities decoded; the
// first one when it is given twice.
std::optional<std::string_view> find_attribute_value(const xml::Open& open, std::string_view name);
// The same for several names in one walk over the attributes: `found[k]`
// gets the value of `names[k]`.
void find_attribute_values(const xml::Open& open, std::initializer_list<std::string_view> names,
                           std::optional<std::string_view>* found);

// Index just after the Close that ends the element whose content starts at
// `start`; same-named elements nest.
std::size_t find_closing_tag(const xml::Tokens& tokens, std::size_t start, std::string_view name);
// The decoded text of a text-only element and the index after its Close.
std::pair<std::string, std::size_t> read_element_text(const xml::Tokens& tokens, std::size_t start,
                                                      std::string_view name);

std::string decode_xml_entities(std::string_view text);
std::string collapse_whitespace(std::string_view text);
// collapse_whitespace(decode_xml_entities(raw)) in one pass, appended.
void append_decoded_collapsed(std::string_view raw, std::string& out);
std::string decode_collapsed(std::string_view raw);
// The same as a text node's text: a view of `raw` where it decodes to itself.
NodeText decoded_collapsed_text(std::string_view raw);
// A text's white space at its start or its end goes; an ASCII character at
// that edge, most often there, answers without a look at the rest.
void trim_text_start(NodeText& text);
void trim_text_end(NodeText& text);
void trim_inline_run(Inlines& run);
// Appends the collapsed, decoded text of a text token, unless that is empty.
void push_collapsed_text(Inlines& run, const xml::Text& text);
void trim_outer_texts(Inlines& run);
std::string format_xml_token_debug(const xml::Token& token);
// `before`, the token's debug text, `after`: the importers' messages about
// a token they do not take.
std::string xml_token_message(std::string_view before, const xml::Token& token, std::string_view after);
// "bare text at block level: `{}`" with the trimmed raw text.
std::string bare_text_message(std::string_view raw);
// "unterminated <name>".
std::string unterminated_element_message(std::string_view name);

// The raisers of one importer's messages, `Make` being its error
// constructor. Out of line and cold: failures are rare, and the loops
// calling them stay small.
template <CoreError (*Make)(std::string)>
struct XmlImportFailures {
  [[noreturn, gnu::cold]] static void fail(std::string message) { raise(Make(std::move(message))); }
  [[noreturn, gnu::cold]] static void token(const char* before, const xml::Token& token,
                                                          const char* after) {
    fail(xml_token_message(before, token, after));
  }
  [[noreturn, gnu::cold]] static void unterminated(std::string_view name) {
    fail(unterminated_element_message(name));
  }
  [[noreturn, gnu::cold]] static void bare_text(std::string_view raw) {
    fail(bare_text_message(raw));
  }
};

CoreError make_tei_import_error(std::string message);
CoreError make_docbook_import_error(std::string message);
CoreError make_jats_import_error(std::string message);

}  // namespace velra

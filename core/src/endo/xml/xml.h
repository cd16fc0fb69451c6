// The small XML front end every XML-based importer shares: a flat token list
// (no element tree), attribute lists, the three entities, and the helpers
// the element handlers have in common. Lenient by design: no namespaces, no
// character references, no well-formedness checks beyond the tokenizer's.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <initializer_list>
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
// the token list itself, for the rare text or tag that had to be rewritten),
// so that tokenizing copies nothing. The text must outlive them.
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

class Tokens {
 public:
  Tokens() = default;
  Tokens(Tokens&&) = default;
  Tokens& operator=(Tokens&&) = default;
  Tokens(const Tokens&) = delete;
  Tokens& operator=(const Tokens&) = delete;

  std::size_t size() const { return items_.size(); }
  bool empty() const { return items_.empty(); }
  const Token& operator[](std::size_t i) const { return items_[i]; }
  const Token& back() const { return items_.back(); }
  auto begin() const { return items_.begin(); }
  auto end() const { return items_.end(); }
  // For a reader that renames elements (keep_name_prefix).
  auto begin() { return items_.begin(); }
  auto end() { return items_.end(); }

  // Drops the tokens `drop` picks; it sees them in order, the rest keep
  // theirs.
  template <class Drop>
  void drop_if(Drop drop) {
    std::size_t kept = 0;
    for (std::size_t i = 0; i < items_.size(); ++i) {
      if (drop(items_[i])) continue;
      if (kept != i) items_[kept] = items_[i];
      ++kept;
    }
    items_.resize(kept);
  }

 private:
  friend class Tokenizer;
  std::vector<Token> items_;
  // Texts joined to a CDATA section, tags whose attribute values held an
  // entity (the name, then the list with its values decoded) and HTML names
  // that held a capital, rewritten; a deque keeps each string where it is.
  std::deque<std::string> owned_;
};

// The one tag scanner. CDATA sections become character data, joined to the
// text they touch; comments, declarations (with a DOCTYPE's internal subset)
// and processing instructions are skipped. Failures are worded
// "tei import: ...".
Tokens tokenize(std::string_view text);
// The HTML flavour: no "<?" constructs, no CDATA and no internal subsets
// (each is a tag or a declaration up to its first ">"), element names
// ASCII-lowercased, failures worded "html import: ..." (kind Message).
Tokens tokenize_html(std::string_view text);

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

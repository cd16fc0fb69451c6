#include "endo/endo.h"

#include <array>
#include <string>
#include <vector>

#include "dendron/writer.h"
#include "endo/common/import_error.h"
#include "lib/error.h"
#include "lib/unicode.h"

#include "endo/bibtex.h"
#include "endo/djot.h"
#include "endo/docbook.h"
#include "endo/html.h"
#include "endo/jats.h"
#include "endo/markdown.h"
#include "endo/org.h"
#include "endo/rst.h"
#include "endo/scripture/scripture.h"
#include "endo/tei/tei.h"

namespace velra {

namespace {

constexpr std::array<EndoFormat, 12> kFormats = {{
    {"rst", rst_import, false},
    {"org", org_import, false},
    {"tei", tei_import, false},
    {"usx", usx_import, true},
    {"html", html_import, false},
    {"djot", djot_import, false},
    {"jats", jats_import, false},
    {"usfm", usfm_import, true},
    {"osis", osis_import, true},
    {"bibtex", bibtex_import, false},
    {"docbook", docbook_import, false},
    {"markdown", markdown_import, false},
}};

}  // namespace

namespace {

void to_nfc(std::string& text) {
  if (!uni::is_nfc(text)) text = uni::to_nfc(text);
}

void to_nfc(Suffix& s) {
  for (std::string& g : s.genoses) to_nfc(g);
  if (s.onym) to_nfc(*s.onym);
}

// Neighbouring texts are written as one run, and NFC may join across them:
// they are merged before they are normalized.
void merge_texts(Inlines& list) {
  std::size_t w = 0;
  for (std::size_t r = 0; r < list.size(); ++r) {
    auto* t = std::get_if<PlainText>(&list[r].node);
    if (t != nullptr && w > 0) {
      if (auto* prev = std::get_if<PlainText>(&list[w - 1].node)) {
        prev->text += t->text;
        continue;
      }
    }
    if (w != r) list[w] = std::move(list[r]);
    ++w;
  }
  list.resize(w);
}

// Every text value of the tree in NFC; the walk keeps its work on the heap.
class NfcWalk {
 public:
  void run(Blocks& top) {
    push(top);
    while (!blocks_.empty() || !lists_.empty()) {
      if (!lists_.empty()) {
        Inlines* list = lists_.back();
        lists_.pop_back();
        merge_texts(*list);
        for (Inline& in : *list) visit(in);
        continue;
      }
      Block* b = blocks_.back();
      blocks_.pop_back();
      visit(*b);
    }
  }

 private:
  void push(Blocks& list) {
    for (Block& b : list) blocks_.push_back(&b);
  }

  void visit(Block& block) {
    std::visit(
        [&](auto& b) {
          using T = std::decay_t<decltype(b)>;
          if constexpr (std::is_same_v<T, Paragraph>) {
            lists_.push_back(&b.inlines);
          } else if constexpr (std::is_same_v<T, ParaSimmere>) {
            to_nfc(b.symbol);
            lists_.push_back(&b.lemma);
            lists_.push_back(&b.hypograph);
            to_nfc(b.suffix);
            push(b.children);
          } else if constexpr (std::is_same_v<T, Stichoi>) {
            if (b.symbol) to_nfc(*b.symbol);
            lists_.push_back(&b.lemma);
            lists_.push_back(&b.hypograph);
            to_nfc(b.suffix);
            for (Stanza& stanza : b.stanzas)
              for (Inlines& line : stanza) lists_.push_back(&line);
          } else if constexpr (std::is_same_v<T, Diaphane>) {
            to_nfc(b.suffix);
            push(b.children);
          } else if constexpr (std::is_same_v<T, MonadEnlexis>) {
            to_nfc(b.text);
            to_nfc(b.suffix);
          } else if constexpr (std::is_same_v<T, Englossis>) {
            to_nfc(b.dialektos_id);
            to_nfc(b.suffix);
            push(b.children);
          } else if constexpr (std::is_same_v<T, Enmedia> || std::is_same_v<T, Anaphor> ||
                               std::is_same_v<T, AnaphorEnlexis>) {
            to_nfc(b.path);
          } else if constexpr (std::is_same_v<T, EnmediaHash>) {
            to_nfc(b.hash);
          } else if constexpr (std::is_same_v<T, ParaAxioma>) {
            to_nfc(b.onym);
            push(b.children);
          } else if constexpr (std::is_same_v<T, BlockAxiomaRef>) {
            to_nfc(b.reference);
          }
        },
        block.node);
  }

  void visit(Inline& in) {
    std::visit(
        [&](auto& n) {
          using T = std::decay_t<decltype(n)>;
          if constexpr (std::is_same_v<T, PlainText>) {
            to_nfc(n.text);
          } else if constexpr (std::is_same_v<T, EndoSimmere>) {
            to_nfc(n.symbol);
            to_nfc(n.suffix);
            lists_.push_back(&n.children);
          } else if constexpr (std::is_same_v<T, EndoEnlexis>) {
            to_nfc(n.text);
            to_nfc(n.suffix);
          } else if constexpr (std::is_same_v<T, EndoDiaphane>) {
            to_nfc(n.suffix);
            lists_.push_back(&n.children);
          } else if constexpr (std::is_same_v<T, Monosim>) {
            to_nfc(n.symbol);
            to_nfc(n.param);
            to_nfc(n.suffix);
          } else if constexpr (std::is_same_v<T, OnymAnchor>) {
            to_nfc(n.onym);
          } else if constexpr (std::is_same_v<T, Milestone>) {
            to_nfc(n.scheme);
            to_nfc(n.value);
            to_nfc(n.suffix);
          } else if constexpr (std::is_same_v<T, Deixis>) {
            to_nfc(n.symbol);
            to_nfc(n.onym);
            to_nfc(n.suffix);
          } else if constexpr (std::is_same_v<T, EndoAxioma>) {
            to_nfc(n.onym);
            lists_.push_back(&n.children);
          } else if constexpr (std::is_same_v<T, InlineAxiomaRef>) {
            to_nfc(n.reference);
          }
        },
        in.node);
  }

  std::vector<Block*> blocks_;
  std::vector<Inlines*> lists_;
};

}  // namespace

Document import_document(const EndoFormat& format, std::string_view text) {
  constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
  if (text.substr(0, kByteOrderMark.size()) == kByteOrderMark) text.remove_prefix(kByteOrderMark.size());
  Document doc = format.import(text);
  NfcWalk{}.run(doc.blocks);
  return doc;
}

std::string write_imported(const EndoFormat& format, const Document& doc) {
  std::string out = write_document_text(doc);
  if (!uni::is_nfc(out))
    raise(make_import_error(ErrorKind::Message, format.word,
                            "a text begins with a combining character that would join the markup before it"));
  return out;
}

const EndoFormat* find_endo_format(std::string_view word) {
  for (const EndoFormat& f : kFormats)
    if (f.word == word) return &f;
  return nullptr;
}

}  // namespace velra

// Identifier values that importers copy from foreign markup: turned into
// values the document reader accepts, so that imported text reads back.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace velra {

// The onym for a foreign label (a footnote label, an element id, a link
// target), the same at the reference and at its target. A valid identifier
// stays as it is ("my_note"), unless it has the form of a respelling; any
// other label is respelled: "x" followed by its characters, each
// alphanumeric one as itself and every other one as "_", its code point in
// lowercase hex and "x" ("my note" -> "xmy_20xnote", "_intro" ->
// "x_5fxintro"; the empty label -> "x_x"). Every result is a valid
// identifier, and two different labels never give the same onym: a kept
// label never has the form of a respelling, and a respelling without an
// escape would be of a label of alphanumeric characters only, which is kept.
std::string onym_for_label(std::string_view label);

// The parameter of a monosim for a foreign label (a citation key, a
// reference target): the label itself when the document reader takes it
// back (no White_Space, no ")"), otherwise `onym_for_label` of it. Use it
// alike for the reference and for the key it names.
std::string param_for_label(std::string_view label);

// The genos of a code block's info text: its first word (up to the first
// White_Space) when that is a valid genos, otherwise none.
std::optional<std::string> genos_for_info_word(std::string_view info);

// A media path the reader takes whole: a path holds no White_Space, so each
// White_Space character is percent-encoded, as in a URL ("a b.png" ->
// "a%20b.png"); any other path stays as it is.
std::string media_path(std::string_view path);

}  // namespace velra

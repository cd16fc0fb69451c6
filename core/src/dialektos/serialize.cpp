/*
 * Writes a resolved dialektos as its canonical text: a fixed first line, then one block per sim,
 * ordered by name and then by symbol, then one block per vocabulary, in the vocabularies' own
 * order, with a line for each term and its aliases. write_sim builds each sim block: the opener
 * line, the lines its form needs, then the optional genos vocabulary, descriptions and parent, and
 * finally the closer.
 */
#include "dialektos/serialize.h"

#include <algorithm>
#include <vector>

#include "dialektos/lexical.h"

namespace velra {

namespace {

// Writes nothing for a presence that is neither Required nor Optional.
void write_presence(std::string& out, Presence p, std::string_view required, std::string_view optional) {
  if (p == Presence::Required) out += required;
  else if (p == Presence::Optional) out += optional;
}

void write_sim(std::string& out, const Sim& sim) {
  out += "\n@=== ";
  out += sim.name;
  out += '\n';
  const std::string close = make_episymbol(sim.symbol, sim.bracket_matching);
  out += '@';
  out += sim.symbol;
  // An endo form fits on the opener line together with its closer. A mono form adds only its
  // parameter. A para form takes the lines below.
  if (std::holds_alternative<EndoForm>(sim.form)) {
    out += " grammata ";
    out += close;
    out += "@\n";
  } else if (const auto* mono = std::get_if<MonoForm>(&sim.form)) {
    out += '(';
    out += mono->param;
    out += ")\n";
  } else {
    const auto& para = std::get<ParaForm>(sim.form);
    write_presence(out, para.taxis, "(taxis)", "[(taxis)]");
    if (sim.lemma_vocabulary) {
      // With a named vocabulary, the name follows lemma=, bracketed when the lemma is optional.
      // Without one, only the bare word is written, or nothing at all.
      if (para.lemma == Presence::Required) {
        out += " lemma=";
        out += *sim.lemma_vocabulary;
      } else if (para.lemma == Presence::Optional) {
        out += " [lemma=";
        out += *sim.lemma_vocabulary;
        out += ']';
      }
    } else {
      write_presence(out, para.lemma, " lemma", " [lemma]");
    }
    if (para.autonym) out += "\nautonym";
    out += para.body == SimBody::Grammata ? "\ngrammata\n" : "\nstichos\n";
    out += close;
    out += '@';
    write_presence(out, para.hypograph, " hypograph", " [hypograph]");
    out += '\n';
  }
  if (sim.genos_vocabulary) {
    out += "@% ";
    out += *sim.genos_vocabulary;
    out += '\n';
  }
  if (sim.short_description) {
    const std::string& text = *sim.short_description;
    // Written bare, an empty text or one that begins with a double quote
    // would read back as a long-description opener; a blank after the
    // opener keeps it a short description (the reader trims it away).
    out += text.empty() || text.front() == '"' ? "@\" " : "@\"";
    out += text;
    out += "\"@\n";
  }
  if (sim.long_description) {
    const std::string& text = *sim.long_description;
    if (text == "\"\"@") {
      // On a line of its own this text would close the description; the
      // one-line form reads back as the same text.
      out += "@\"\" \"\"@ \"\"@\n";
    } else {
      out += "@\"\"\n";
      out += text;
      out += "\n\"\"@\n";
    }
  }
  if (sim.parent) {
    out += "@^(";
    out += *sim.parent;
    out += ")\n";
  }
  out += "===@\n";
}

}  // namespace

std::string serialize_dialektos(const Dialektos& dialektos) {
  std::vector<const Sim*> sims;
  sims.reserve(dialektos.sims.size());
  for (const auto& entry : dialektos.sims) sims.push_back(&entry.second);
  // Sorting keeps the text independent of the order the sims are held in: sims named b and a come
  // out as a, then b.
  std::sort(sims.begin(), sims.end(), [](const Sim* a, const Sim* b) {
    if (a->name != b->name) return a->name < b->name;
    return a->symbol < b->symbol;
  });

  std::string out = "@@@!velra\n";
  for (const Sim* sim : sims) write_sim(out, *sim);
  for (const auto& [name, vocabulary] : dialektos.vocabularies) {
    out += "\n@==% ";
    out += name;
    out += '\n';
    for (const auto& [term, aliases] : vocabulary) {
      out += term;
      out += ':';
      for (const std::string& alias : aliases) {
        out += ' ';
        out += alias;
      }
      out += '\n';
    }
    out += "%==@\n";
  }
  return out;
}

}  // namespace velra

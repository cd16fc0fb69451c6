// What every fuzz target shares: the input filter, the one allowed failure,
// and the scaling and canonical-text oracles.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "lib/error.h"

namespace velra::fuzz {

// The module hands the core valid UTF-8 only (a str with a lone surrogate
// never gets that far); anything else exercises nothing a user can reach.
bool meaningful(const std::uint8_t* data, std::size_t size);

// Reports what broke and stops the process so that libFuzzer keeps the input.
[[noreturn]] void finding(std::string_view what, std::string_view detail = {});

// Runs one call as the module would; a CoreError is the module's own failure
// and ends the call quietly, anything else thrown is a finding.
template <class Body>
void guarded(std::string_view road, Body&& body) {
  try {
    body();
  } catch (const CoreError&) {
  } catch (const std::exception& e) {
    finding(road, std::string("unexpected exception: ") + e.what());
  } catch (...) {
    finding(road, "unexpected exception of unknown type");
  }
}

// How a scaled copy of an input is made: the whole input repeated, or the
// part after its first line repeated (a document's declaration stays once),
// or the content of its root element repeated (an XML document).
enum class Tiling { Whole, AfterFirstLine, XmlContent };

// The input with its repeatable part written `n` times.
std::string tiled(std::string_view input, Tiling tiling, std::size_t n);

// How much a cost may grow when its input grows tenfold: linear is about 10,
// quadratic about 100. tests/adversarial.py reads this line.
inline constexpr double kGrowthBound = 30;

// Times `call` on copies of the input scaled n and 10n times (`scale`
// makes them), for a sample of small inputs, and treats a cost that grows by
// more than kGrowthBound times as a finding. `call` returns the size of what it
// produced (0 when it failed), which may not grow by more than that either.
// VELRA_FUZZ_SCALING=K samples one input in K (0 turns the oracle off;
// default 256).
//
// A busy machine stretches some runs, so among parallel runs a slow input is
// only a candidate: with VELRA_FUZZ_SLOW_DEFER=1 it is saved (to
// VELRA_FUZZ_SLOW_DIR, default the build folder's fuzz/slow) and fuzzing goes
// on; with VELRA_FUZZ_REMEASURE=1 every input is measured alone at n, 10n and
// 100n copies and is a finding only when both steps grow by more than the
// bound (fuzz/run.sh does this after the parallel runs end).
// VELRA_FUZZ_QUADRATIC_FIXTURE=TEXT adds a quadratic cost to every measured
// call on a text holding TEXT: how CI shows the checks still fail.
using SizedCall = std::function<std::size_t(std::string_view text)>;
using Scaler = std::function<std::string(std::size_t n)>;
void check_scaling(std::string_view target, std::string_view input, const Scaler& scale, const SizedCall& call);
void check_scaling(std::string_view target, std::string_view input, Tiling tiling, const SizedCall& call);

// The canonical-text promise of an import: the written text passes the
// check road and the brachy road gives it back unchanged. Off when
// VELRA_FUZZ_CANONICAL=0.
void check_canonical(std::string_view format, std::string_view input, const std::string& written);

// The writer's promise for a document that the check road accepts: brachy's
// text is accepted, reads back as the same tree, and brachy leaves it
// unchanged. A node that cannot be written (its sim has no name of its own)
// may be refused, and a verbatim span that no spelling keeps whole may be
// cut into spans.
void check_round_trip(std::string_view text);

// A nominal document path whose directory cannot hold files: documents
// resolve only the embedded dialektoi, whatever the current directory has.
inline constexpr std::string_view kDocPath = "/dev/null/doc.vld";

}  // namespace velra::fuzz

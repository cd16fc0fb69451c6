#include "harness.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>
#include <variant>

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "dendron/call_context.h"
#include "dendron/compare.h"
#include "dendron/call_context.h"
#include "lib/error.h"
#include "lib/unicode.h"
#include "roads/roads.h"
#include "roads/source.h"

namespace velra::fuzz {

namespace {

long env_number(const char* name, long fallback) {
  const char* v = std::getenv(name);
  if (v == nullptr || *v == '\0') return fallback;
  return std::strtol(v, nullptr, 10);
}

std::uint64_t fnv1a(std::string_view s) {
  std::uint64_t h = 14695981039346656037ull;
  for (unsigned char c : s) h = (h ^ c) * 1099511628211ull;
  return h;
}

// Where two texts first differ: the line, and a little of each side from
// the start of that line, escaped so that one report stays one line.
std::string first_difference(std::string_view a, std::string_view b) {
  std::size_t i = 0;
  while (i < a.size() && i < b.size() && a[i] == b[i]) ++i;
  std::size_t start = i;
  while (start > 0 && a[start - 1] != '\n') --start;
  std::size_t line = 1 + static_cast<std::size_t>(std::count(a.begin(), a.begin() + start, '\n'));
  auto excerpt = [start](std::string_view s) {
    std::string out;
    for (char c : s.substr(std::min(start, s.size()), 80)) {
      if (c == '\n') {
        out += "\\n";
      } else if (static_cast<unsigned char>(c) < 0x20) {
        char hex[8];
        std::snprintf(hex, sizeof hex, "\\x%02x", static_cast<unsigned char>(c));
        out += hex;
      } else {
        out += c;
      }
    }
    return out;
  };
  return "line " + std::to_string(line) + ": import writes `" + excerpt(a) + "`, brachy gives `" + excerpt(b) + "`";
}

struct Cost {
  double seconds;
  std::size_t produced;
};

Cost run_timed(const SizedCall& call, const std::string& text) {
  auto t0 = std::chrono::steady_clock::now();
  std::size_t produced = call(text);
  auto t1 = std::chrono::steady_clock::now();
  return {std::chrono::duration<double>(t1 - t0).count(), produced};
}

// The least of a few runs: other work on the machine only ever adds time.
Cost best_of(const SizedCall& call, const std::string& text, int runs) {
  Cost best = run_timed(call, text);
  for (int i = 1; i < runs; ++i) best.seconds = std::min(best.seconds, run_timed(call, text).seconds);
  return best;
}

void save_slow_input(std::string_view target, std::string_view input) {
  const char* dir = std::getenv("VELRA_FUZZ_SLOW_DIR");
  // Never the working directory: a slow input left there ends up committed.
  std::filesystem::path folder = dir && *dir ? dir : VELRA_FUZZ_DEFAULT_SLOW_DIR;
  std::error_code ignored;
  std::filesystem::create_directories(folder, ignored);
  char name[64];
  std::snprintf(name, sizeof name, "slow-%016llx", static_cast<unsigned long long>(fnv1a(input)));
  std::string path = (folder / (std::string(target) + "-" + name)).string();
  std::ofstream(path, std::ios::binary).write(input.data(), static_cast<std::streamsize>(input.size()));
  std::fprintf(stderr, "velra-fuzz: slow input written to %s\n", path.c_str());
}

// Seconds of one run on `text` in a child process, or a negative value when
// it is still running after `limit` seconds: a quadratic run at 100 copies
// would otherwise cost a hundred times the one at 10 copies.
double seconds_within(const SizedCall& call, const std::string& text, double limit) {
  int fds[2];
  if (pipe(fds) != 0) return run_timed(call, text).seconds;
  std::fflush(nullptr);
  pid_t pid = fork();
  if (pid < 0) {
    close(fds[0]);
    close(fds[1]);
    return run_timed(call, text).seconds;
  }
  if (pid == 0) {
    close(fds[0]);
    double s = run_timed(call, text).seconds;
    ssize_t written = write(fds[1], &s, sizeof s);
    _exit(written == sizeof s ? 0 : 1);
  }
  close(fds[1]);
  pollfd ready{fds[0], POLLIN, 0};
  double s = -1;
  if (poll(&ready, 1, static_cast<int>(limit * 1000) + 1) != 1 || read(fds[0], &s, sizeof s) != sizeof s) {
    kill(pid, SIGKILL);
    s = -1;
  }
  close(fds[0]);
  waitpid(pid, nullptr, 0);
  return s;
}

// The serial check of a slow candidate (VELRA_FUZZ_REMEASURE=1): run alone,
// at n, 10n and 100n copies, its cost must grow by more than the bound at
// both steps. Noise may stretch one run, not two steps in a row.
void confirm_slow(const Scaler& scale, const SizedCall& call) {
  constexpr double kFloor = 10e-3;
  constexpr std::size_t kMaxBytes = std::size_t{1} << 20;
  std::size_t n = 1;
  std::string text = scale(n);
  double small = best_of(call, text, 3).seconds;
  while (small < kFloor) {
    if (text.size() >= kMaxBytes || n >= kMaxBytes) {
      std::fprintf(stderr, "velra-fuzz: re-measured alone: %zu copies take %.4f s: cheap\n", n, small);
      return;
    }
    n *= 2;
    text = scale(n);
    small = best_of(call, text, 3).seconds;
  }
  double ten = best_of(call, scale(10 * n), 3).seconds;
  double hundred = 0;
  bool stopped = false;
  if (ten > kGrowthBound * small) {
    hundred = seconds_within(call, scale(100 * n), kGrowthBound * ten);
    stopped = hundred < 0;
    if (stopped) hundred = kGrowthBound * ten;  // stopped there: at least that much
  }
  char detail[256];
  int used = std::snprintf(detail, sizeof detail, "re-measured alone: %zu copies take %.4f s, %zu copies %.4f s (%.1fx)",
                           n, small, 10 * n, ten, ten / small);
  if (hundred > 0 && used > 0 && static_cast<std::size_t>(used) < sizeof detail)
    std::snprintf(detail + used, sizeof detail - used, ", %zu copies %s%.4f s (%.1fx)", 100 * n,
                  stopped ? "more than " : "", hundred, hundred / ten);
  if (hundred >= kGrowthBound * ten) finding("slow input", detail);
  std::fprintf(stderr, "velra-fuzz: %s: not slow\n", detail);
}

// A deliberately quadratic cost on top of every measured call on a text that
// holds the marker VELRA_FUZZ_QUADRATIC_FIXTURE names, so that the scaling
// checks can be shown to still fail: a sleep, which takes wall time and no core.
SizedCall with_fixture(const SizedCall& call) {
  static const char* const marker = std::getenv("VELRA_FUZZ_QUADRATIC_FIXTURE");
  if (marker == nullptr || *marker == '\0') return call;
  return [call](std::string_view text) {
    std::size_t produced = call(text);
    if (text.find(marker) != std::string_view::npos) {
      double size = static_cast<double>(text.size()) / 4.8e4;
      std::this_thread::sleep_for(std::chrono::duration<double>(size * size));
    }
    return produced;
  };
}

}  // namespace

bool meaningful(const std::uint8_t* data, std::size_t size) {
  return uni::is_valid_utf8(std::string_view(reinterpret_cast<const char*>(data), size));
}

void finding(std::string_view what, std::string_view detail) {
  std::fprintf(stderr, "velra-fuzz finding: %.*s: %.*s\n", static_cast<int>(what.size()), what.data(),
               static_cast<int>(detail.size()), detail.data());
  std::fflush(stderr);
  __builtin_trap();
}

std::string tiled(std::string_view input, Tiling tiling, std::size_t n) {
  std::size_t begin = 0;
  std::size_t end = input.size();
  if (tiling == Tiling::AfterFirstLine) {
    std::size_t nl = input.find('\n');
    begin = nl == std::string_view::npos ? 0 : nl + 1;
  } else if (tiling == Tiling::XmlContent) {
    // After the start tag of the first element, up to the last end tag.
    std::size_t open = 0;
    while ((open = input.find('<', open)) != std::string_view::npos) {
      if (open + 1 < input.size() && (std::isalpha(static_cast<unsigned char>(input[open + 1])) != 0)) break;
      ++open;
    }
    std::size_t close = input.rfind("</");
    std::size_t gt = open == std::string_view::npos ? open : input.find('>', open);
    if (gt != std::string_view::npos && close != std::string_view::npos && close > gt) {
      begin = gt + 1;
      end = close;
    }
  }
  std::string_view head = input.substr(0, begin);
  std::string_view body = input.substr(begin, end - begin);
  std::string_view tail = input.substr(end);
  std::string out;
  out.reserve(head.size() + body.size() * n + tail.size());
  out += head;
  for (std::size_t i = 0; i < n; ++i) out += body;
  out += tail;
  return out;
}

void check_scaling(std::string_view target, std::string_view input, Tiling tiling, const SizedCall& call) {
  check_scaling(target, input, [&](std::size_t n) { return tiled(input, tiling, n); }, call);
}

void check_scaling(std::string_view target, std::string_view input, const Scaler& scale,
                   const SizedCall& measured) {
  static const long every = env_number("VELRA_FUZZ_SCALING", 256);
  static const bool remeasure = env_number("VELRA_FUZZ_REMEASURE", 0) != 0;
  static const bool defer = env_number("VELRA_FUZZ_SLOW_DEFER", 0) != 0;
  if (input.empty() || input.size() > 512) return;
  const SizedCall call = with_fixture(measured);
  if (remeasure) {
    confirm_slow(scale, call);
    return;
  }
  if (every <= 0 || fnv1a(input) % static_cast<std::uint64_t>(every) != 0) return;

  // Grow n until one run takes a few milliseconds: below that the clock's
  // and the allocator's noise would decide. A cheap input never gets there.
  constexpr double kFloor = 20e-3;
  constexpr std::size_t kMaxBytes = std::size_t{256} << 10;
  std::size_t n = 1;
  std::string text;
  Cost small{};
  while (true) {
    text = scale(n);
    small = best_of(call, text, 2);
    if (small.seconds >= kFloor) break;
    // n stays below kMaxBytes too: a copy with nothing to repeat never grows.
    if (text.size() >= kMaxBytes || n >= kMaxBytes) return;
    double factor = small.seconds > 0 ? kFloor / small.seconds : 16;
    n *= static_cast<std::size_t>(std::clamp(factor * 1.5, 2.0, 16.0));
  }
  std::string large_text = scale(10 * n);
  Cost large = best_of(call, large_text, 2);
  // Measure again before blaming the input: a busy machine may have stalled
  // the first runs. Among parallel runs the check alone does that, later.
  for (int round = 0; !defer && round < 3 && large.seconds > kGrowthBound * small.seconds; ++round) {
    small.seconds = std::min(small.seconds, best_of(call, text, 3).seconds);
    large.seconds = std::min(large.seconds, best_of(call, large_text, 2).seconds);
  }
  char detail[160];
  if (large.seconds > kGrowthBound * small.seconds) {
    std::snprintf(detail, sizeof detail, "%zu copies take %.4f s, %zu copies %.4f s", n, small.seconds,
                  10 * n, large.seconds);
    save_slow_input(target, input);
    // Among parallel runs this is only a candidate: the check alone decides.
    if (defer) {
      std::fprintf(stderr, "velra-fuzz: slow candidate: %s\n", detail);
    } else {
      finding("slow input", detail);
    }
  }
  if (large.produced > kGrowthBound * small.produced + 4096) {
    std::snprintf(detail, sizeof detail, "%zu copies give %zu bytes, %zu copies %zu bytes", n, small.produced,
                  10 * n, large.produced);
    save_slow_input(target, input);
    finding("huge output", detail);
  }
}

void check_canonical(std::string_view format, std::string_view input, const std::string& written) {
  static const bool enabled = env_number("VELRA_FUZZ_CANONICAL", 1) != 0;
  if (!enabled) return;
  // A result far larger than its input would be a finding of its own.
  if (written.size() > 100 * input.size() + (std::size_t{1} << 20))
    finding("huge output", std::string(format) + " import of " + std::to_string(input.size()) + " bytes writes " +
                               std::to_string(written.size()));
  // The dictionary dialektos has no definition to read its text with.
  if (written.starts_with("@@@!merivesta\n")) return;
  std::string again;
  try {
    if (roads::check(written, kDocPath) != "document")
      finding("non-canonical import", std::string(format) + ": the written text reads as a definition");
    again = roads::brachy(written, kDocPath);
  } catch (const CoreError& e) {
    finding("non-canonical import", std::string(format) + ": check refuses the written text: " +
                                        display_core_error(e));
  }
  if (again != written)
    finding("non-canonical import", std::string(format) + ": brachy changes it: " + first_difference(written, again));
}

namespace {

std::string excerpt(std::string_view s) {
  std::string out;
  for (char c : s.substr(0, 120)) {
    if (c == '\n') out += "\\n";
    else out += c;
  }
  return out;
}

Document read_tree(std::string_view text, CallDialektoi& dialektoi) {
  ParseOptions options;
  options.outline_entries = false;
  return std::move(parse_document_only(text, kDocPath, dialektoi, options).document);
}

}  // namespace

void check_round_trip(std::string_view text) {
  try {
    if (roads::check(text, kDocPath) != "document") return;
  } catch (const CoreError&) {
    return;
  }
  std::string written;
  try {
    written = roads::brachy(text, kDocPath);
  } catch (const CoreError& e) {
    const std::string message = display_core_error(e);
    if (message.find("has no name of its own") == std::string::npos)
      finding("round trip", "brachy refuses an accepted document: " + message);
    return;
  }
  try {
    roads::check(written, kDocPath);
  } catch (const CoreError& e) {
    finding("round trip", "check refuses brachy's text `" + excerpt(written) + "`: " + display_core_error(e));
  }
  if (roads::brachy(written, kDocPath) != written) finding("round trip", "brachy changes its own text `" + excerpt(written) + "`");
  CallScope call;
  CallDialektoi dialektoi(path_parent_dir(kDocPath));
  SpanCuts cuts;
  const std::string diff =
      tree_difference(read_tree(text, dialektoi), read_tree(written, dialektoi),
                      reader_span_cut_rules(std::string(kDocPath), dialektoi), cuts);
  if (!diff.empty()) finding("round trip", "brachy's text reads as another tree (" + diff + "): `" + excerpt(written) + "`");
}

}  // namespace velra::fuzz

#!/usr/bin/env bash
# Builds the fuzz targets (clang, ASan, UBSan) and runs each for a budget:
#
#   fuzz/run.sh [SECONDS] [TARGET...]      (default: 300 seconds, every target)
#
# First every seed and every regression case is replayed, then each target
# fuzzes for SECONDS, JOBS targets at a time (default: the cores, at most 4),
# with its dictionary (fuzz/<target>.dict) where it has one.
# New corpus entries go to $FUZZ_OUT/corpus/<target>/, findings (crash-*,
# timeout-*, slow inputs, ...) to $FUZZ_OUT/findings/<target>/, logs to
# $FUZZ_OUT/logs/. Exits non-zero when any target found something.
#
# Runs side by side stretch each other's times, so the scaling oracle only
# gathers slow candidates there ($FUZZ_OUT/candidates/<target>/); once every
# target is done, each candidate is measured again alone, at 10 and 100 times
# its size, and is a finding only if its cost grows too fast at both steps.
# Likewise a target whose only findings are timeouts runs those inputs again
# alone, and they count only if one times out again.
#
# RUNS=N fuzzes each target for N executions from a fixed seed instead (CI does
# this); the inputs met still vary with addresses and with the order the seed
# files are listed in.
# KEEP_GOING=1 fuzzes on after a finding (libFuzzer's fork mode), to gather
# several. VELRA_FUZZ_CANONICAL=0 turns off the canonical-text oracle of the imports;
# VELRA_FUZZ_SCALING=K samples one small input in K for the scaling oracle.
# FUZZ_TIMEOUT=S: seconds one input may take (default 30). BUILD_JOBS=N: compile
# jobs (default JOBS).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
budget=${1:-300}
shift || true
build=${FUZZ_BUILD:-$root/build/fuzz}
out=${FUZZ_OUT:-$build/run}
cores=$(nproc 2>/dev/null || echo 2)
jobs=${JOBS:-$((cores < 4 ? cores : 4))}
ninja=${NINJA:-$(command -v ninja || true)}

gen=()
[ -n "$ninja" ] && gen=(-G Ninja -DCMAKE_MAKE_PROGRAM="$ninja")
if [ ! -f "$build/CMakeCache.txt" ]; then
  CC=clang CXX=clang++ cmake -S . -B "$build" "${gen[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELRA_FUZZ=ON \
    -DVELRA_BUILD_MODULE=OFF >/dev/null
fi
if ! cmake --build "$build" -j "${BUILD_JOBS:-$jobs}" >"$build/build.log" 2>&1; then
  tail -40 "$build/build.log" >&2
  exit 1
fi

if [ $# -gt 0 ]; then
  targets=("$@")
else
  targets=()
  for exe in "$build"/fuzz/fuzz_*; do [ -x "$exe" ] && targets+=("${exe##*/fuzz_}"); done
fi
mkdir -p "$out/logs"

# One target: replay, then fuzz. Leaves its verdict in logs/<target>.status.
run_one() {
  local t=$1 exe="$build/fuzz/fuzz_$1" log="$out/logs/$1.log"
  local found="$out/findings/$t" work="$out/corpus/$t"
  mkdir -p "$found" "$work"
  export VELRA_FUZZ_SLOW_DIR="$out/candidates/$t" VELRA_FUZZ_SLOW_DEFER=1
  local dirs=("$work")
  for d in fuzz/corpus/"$t" fuzz/regressions/"$t"; do [ -d "$d" ] && dirs+=("$d"); done
  # A slow unit is no finding: hangs are timeouts, slow growth the scaling oracle's.
  local opts=(-max_len=4096 -timeout="$timeout" -report_slow_units="$timeout" -rss_limit_mb=2048
    -artifact_prefix="$found/" -print_final_stats=1)
  # A target's dictionary: tokens its mutations would rarely spell.
  [ -f "fuzz/$t.dict" ] && opts+=(-dict="fuzz/$t.dict")
  : >"$log"
  local verdict=ok
  # Regression cases are replayed with the scaling oracle on every input;
  # the seeds with its usual sampling.
  if [ -d "fuzz/regressions/$t" ] &&
    ! VELRA_FUZZ_SCALING=1 "$exe" "${opts[@]}" -runs=0 "fuzz/regressions/$t" >>"$log" 2>&1; then
    verdict="regression case fails"
  fi
  if [ "$verdict" = ok ] && [ -d "fuzz/corpus/$t" ] && ! "$exe" "${opts[@]}" -runs=0 "fuzz/corpus/$t" >>"$log" 2>&1; then
    verdict="seed fails"
  fi
  local more=()
  if [ "${KEEP_GOING:-0}" = 1 ]; then
    more=(-fork=1 -ignore_crashes=1 -ignore_timeouts=1 -ignore_ooms=1)
  elif [ "$verdict" != ok ]; then
    echo "$verdict" >"$out/logs/$t.status"
    return 0
  fi
  local length=(-max_total_time="$budget")
  [ -n "${RUNS:-}" ] && length=(-runs="$RUNS" -seed=1)
  if [ "$budget" -gt 0 ] &&
    ! "$exe" "${opts[@]}" "${more[@]}" "${length[@]}" "${dirs[@]}" >>"$log" 2>&1; then
    [ "$verdict" = ok ] && verdict="fuzzing found something"
  fi
  echo "$verdict" >"$out/logs/$t.status"
}
export -f run_one
timeout=${FUZZ_TIMEOUT:-30}
export build out budget timeout KEEP_GOING RUNS

rm -f "$out"/logs/*.status "$out"/logs/*.note
rm -rf "$out/candidates" "$out/cleared" "$out/timeouts-again"
printf '%s\n' "${targets[@]}" | xargs -P "$jobs" -I{} bash -c 'run_one "$@"' _ {}

# One at a time now; a target stops at its first candidate that reproduces.
mkdir -p "$out/timeouts-again"
for t in "${targets[@]}"; do
  log="$out/logs/$t.remeasure.log"
  : >"$log"
  found="$out/findings/$t"
  if [ -n "$(find "$found" -name 'timeout-*' 2>/dev/null)" ] && [ -z "$(find "$found" -type f ! -name 'timeout-*')" ]; then
    recurs=0
    for c in "$found"/timeout-*; do
      # With the scaling oracle on, as in the replay of the regression cases:
      # the most work the input may have been given; a slow one becomes a candidate.
      VELRA_FUZZ_SCALING=1 VELRA_FUZZ_SLOW_DIR="$out/candidates/$t" VELRA_FUZZ_SLOW_DEFER=1 "$build/fuzz/fuzz_$t" -timeout="$timeout" \
        -artifact_prefix="$out/timeouts-again/$t-" "$c" >>"$log" 2>&1 || recurs=1
    done
    if [ "$recurs" = 0 ]; then
      mkdir -p "$out/cleared/$t"
      mv "$found"/timeout-* "$out/cleared/$t/"
      echo ok >"$out/logs/$t.status"
      echo "timeouts that did not recur alone: $(ls "$out/cleared/$t" | wc -l) (in $out/cleared/$t)" >"$out/logs/$t.note"
    fi
  fi
  [ -d "$out/candidates/$t" ] || continue
  for c in "$out/candidates/$t"/*; do
    [ -f "$c" ] || continue
    if ! VELRA_FUZZ_REMEASURE=1 "$build/fuzz/fuzz_$t" -timeout=0 -rss_limit_mb=4096 \
      -artifact_prefix="$out/findings/$t/" "$c" >>"$log" 2>&1; then
      cp "$c" "$out/findings/$t/"
      [ "$(cat "$out/logs/$t.status")" = ok ] && echo "slow input, also alone" >"$out/logs/$t.status"
      break
    fi
  done
done

failed=0
printf '%-16s %12s %10s %6s  %s\n' target executions exec/s slow verdict
for t in "${targets[@]}"; do
  log="$out/logs/$t.log"
  status=$(cat "$out/logs/$t.status" 2>/dev/null || echo "did not run")
  # The last status line of the fuzzing run: "#EXECS ... exec/s: RATE".
  line=$(grep -E '^#[0-9]+: |^#[0-9]+\s' "$log" | tail -1 || true)
  execs=$(sed -E 's/^#([0-9]+).*/\1/' <<<"$line")
  rate=$(grep -oE 'exec/s:? [0-9]+' <<<"$line" | grep -oE '[0-9]+' || true)
  slow=0
  [ -d "$out/candidates/$t" ] && slow=$(find "$out/candidates/$t" -type f | wc -l)
  printf '%-16s %12s %10s %6s  %s\n' "$t" "${execs:--}" "${rate:--}" "$slow" "$status"
  sed 's/^/    /' "$out/logs/$t.note" 2>/dev/null || true
  # What each slow candidate cost when measured alone.
  grep -h 're-measured alone' "$out/logs/$t.remeasure.log" 2>/dev/null | sed -E 's/^.*re-measured alone: /    alone: /' || true
  [ -n "$(ls -A "$out/findings/$t" 2>/dev/null)" ] && [ "$status" = ok ] && status="found something"
  if [ "$status" != ok ]; then
    failed=1
    grep -h -m3 -E 'velra-fuzz finding|ERROR: (libFuzzer|AddressSanitizer)|runtime error:' "$log" \
      "$out/logs/$t.remeasure.log" 2>/dev/null | sed 's/^/    /' || true
  fi
done
[ "$failed" -eq 0 ] || { echo "findings are in $out/findings" >&2; exit 1; }

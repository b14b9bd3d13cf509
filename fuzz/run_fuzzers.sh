#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (AddressSanitizer and UndefinedBehaviorSanitizer) and
# fuzzes each one for a while over its seed corpus, with the JPEG and TIFF dictionaries where
# they fit. Findings are written to fuzz-findings/<target>/ in the build folder; the run fails if
# any target finds one.
#
# Usage: fuzz/run_fuzzers.sh [seconds-per-target] [build-dir] [target...]
#   seconds-per-target  default 30
#   build-dir           default build-fuzz
#   target...           default every fuzz/*_fuzz.cpp
# Environment: FUZZ_JOBS parallel targets (default: the number of cores), FUZZ_RSS_MB the
# memory limit of each (default 2048), FUZZ_CMAKE_ARGS more options for the configure step.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
seconds=${1:-30}
build=${2:-build-fuzz}
shift $(( $# > 2 ? 2 : $# ))
jobs=${FUZZ_JOBS:-$(nproc 2>/dev/null || echo 2)}
rss=${FUZZ_RSS_MB:-2048}

cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
  -DORVA_FUZZ=ON -DORVA_TESTS=OFF -DORVA_BENCH=OFF -DORVA_TOOLS=OFF ${FUZZ_CMAKE_ARGS:-} >/dev/null
cmake --build "$build" -j "$jobs" >/dev/null

if [ $# -gt 0 ]; then
  targets=("$@")
else
  targets=()
  for src in fuzz/*_fuzz.cpp; do targets+=("$(basename "$src" .cpp)"); done
fi

# The JTIF and file-information surfaces see both marker streams and TIFF directories.
cat fuzz/dict/jpeg.dict fuzz/dict/tiff.dict >"$build/jpeg_tiff.dict"
dictionary_for() {
  case "$1" in
    load_tif_fuzz | load_file_backed_fuzz | convert_file_fuzz | compress_file_fuzz)
      echo "$root/fuzz/dict/tiff.dict" ;;
    decompress*_fuzz | file_info_fuzz | identify_compressed_fuzz) echo "$root/$build/jpeg_tiff.dict" ;;
    *) echo "" ;;
  esac
}

run_one() {
  local target=$1
  local work="$root/$build/fuzz-work/$target"
  local findings="$root/$build/fuzz-findings/$target"
  local corpus="$root/$build/fuzz-corpus/$target"
  rm -rf "$work" "$work.result"
  mkdir -p "$work" "$findings" "$corpus"
  # The working corpus starts from the committed seeds and regressions and stays in the build
  # folder, so that the committed corpus only changes by hand.
  for seeds in "$root/fuzz/corpus/$target" "$root/fuzz/regressions/$target"; do
    if [ -d "$seeds" ]; then cp -f "$seeds"/* "$corpus"/ 2>/dev/null || true; fi
  done
  local dict
  dict=$(dictionary_for "$target")
  local args=(-max_total_time="$seconds" -rss_limit_mb="$rss" -timeout=25 -print_final_stats=1
    -artifact_prefix="$findings/")
  if [ -n "$dict" ]; then args+=(-dict="$dict"); fi
  # Some targets write their input in the working directory: each gets a folder of its own.
  local status=0
  (cd "$work" && "$root/$build/fuzz/$target" "${args[@]}" "$corpus" >"$work.log" 2>&1) || status=$?
  local executions speed
  executions=$(sed -n 's/^stat::number_of_executed_units: *//p' "$work.log" | tail -1)
  speed=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$work.log" | tail -1)
  if [ $status -ne 0 ]; then
    echo "$target: FINDING (exit $status), see $work.log and $findings/"
    tail -40 "$work.log"
    echo failed >"$work.result"
    return 1
  fi
  echo "$target: ${executions:-?} executions, ${speed:-?} exec/s, no finding"
  echo passed >"$work.result"
}

failed=0
running=0
pids=()
names=()
for target in "${targets[@]}"; do
  run_one "$target" &
  pids+=($!)
  names+=("$target")
  running=$((running + 1))
  if [ "$running" -ge "$jobs" ]; then
    wait "${pids[0]}" || failed=1
    pids=("${pids[@]:1}")
    running=$((running - 1))
  fi
done
for pid in "${pids[@]}"; do wait "$pid" || failed=1; done
passed=0
findings=0
for target in "${targets[@]}"; do
  if [ "$(cat "$root/$build/fuzz-work/$target.result" 2>/dev/null)" = passed ]; then
    passed=$((passed + 1))
  else
    findings=$((findings + 1))
  fi
done
echo "fuzz run: ${#targets[@]} targets, ${seconds} s each"
echo "fuzz: $passed passed, $findings failed"
[ "$failed" -eq 0 ] && [ "$findings" -eq 0 ]

#!/usr/bin/env bash
# Fuzzes each mesh file reader and printer file parser with libFuzzer
# (clang, AddressSanitizer and UndefinedBehaviorSanitizer) for a bounded
# time, starting from its seed corpus in <folder>/corpus/<reader>/. The
# targets are those of <folder>/fuzz/ for the folders tests/volcore/files and
# tests/tools, built by CMake (-DVOLCORE_FUZZ=ON) in a tree of their own,
# build/fuzz, configured on every run (Ninja when it is new). On success, prints how
# long the build and the fuzzing took; on a crash, a hang, an allocation
# beyond the limit or a mesh with indices out of range, prints the fuzzer's
# report and exits non-zero.
#
#   scripts/fuzz.sh              every reader, FUZZ_SECONDS (default 20; 10 under CI=true) each
#   scripts/fuzz.sh readOBJ      one reader
set -euo pipefail
cd "$(dirname "$0")/.."

if [ "${CI:-}" = true ]; then SECONDS_PER_TARGET=10; else SECONDS_PER_TARGET="${FUZZ_SECONDS:-20}"; fi
OUT=build/fuzz
TARGET_FOLDERS=(tests/volcore/files tests/tools)
READERS=("$@")
if [ ${#READERS[@]} -eq 0 ]; then
  for folder in "${TARGET_FOLDERS[@]}"; do
    for source in "$folder"/fuzz/*_fuzz.cpp; do
      name="$(basename "$source")"
      READERS+=("${name%_fuzz.cpp}")
    done
  done
fi

build() {
  mkdir -p "$OUT"
  # Configured on every run, so that new targets join a tree made before
  # them; a tree configured before keeps its generator.
  local generator=()
  [ -f "$OUT/CMakeCache.txt" ] || generator=(-G Ninja)
  # Line tables only: enough for the file and line of every frame in a
  # report, for two thirds of the compile time of full debug information.
  CC=clang CXX=clang++ cmake -S . -B "$OUT" "${generator[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -gline-tables-only -DNDEBUG" -DVOLCORE_FUZZ=ON \
    -DVOLCORE_TESTS=OFF > "$OUT/configure.log" 2>&1 \
    || { echo "fuzz: configuring $OUT failed" >&2; cat "$OUT/configure.log" >&2; return 1; }
  local targets=()
  for reader in "${READERS[@]}"; do targets+=("${reader}_fuzz"); done
  cmake --build "$OUT" --parallel "$(nproc)" --target "${targets[@]}" > "$OUT/build.log" 2>&1 \
    || { echo "fuzz: building ${targets[*]} failed" >&2; cat "$OUT/build.log" >&2; return 1; }
}

# The seed corpus of a reader: beside the folder of its target.
seeds_of() {
  for folder in "${TARGET_FOLDERS[@]}"; do
    if [ -f "$folder/fuzz/$1_fuzz.cpp" ]; then echo "$folder/corpus/$1"; fi
  done
}

fuzz() {
  local reader="$1" work="$OUT/corpus/$1" log="$OUT/$1.log"
  mkdir -p "$work"
  # New inputs go to the work corpus; the seeds in the tests stay as they are.
  if ! "$OUT/${reader}_fuzz" "$work" "$(seeds_of "$reader")" -max_total_time="$SECONDS_PER_TARGET" \
       -timeout=5 -malloc_limit_mb=64 -rss_limit_mb=1024 -close_fd_mask=3 -artifact_prefix="$OUT/$reader-" \
       > "$log" 2>&1; then
    echo "fuzz: $reader failed (crash input under $OUT/$reader-*)" >&2
    tail -n 60 "$log" >&2
    return 1
  fi
}

start=$SECONDS
build
built=$SECONDS

# Each fuzzer runs on one core; they run side by side, at most nproc at once.
pids=()
status=0
for reader in "${READERS[@]}"; do
  fuzz "$reader" & pids+=($!)
  if [ ${#pids[@]} -ge "$(nproc)" ]; then wait "${pids[0]}" || status=1; pids=("${pids[@]:1}"); fi
done
for pid in "${pids[@]}"; do wait "$pid" || status=1; done
if [ "$status" = 0 ]; then
  echo "fuzz: built in $((built - start)) s; ${#READERS[@]} readers fuzzed for ${SECONDS_PER_TARGET} s each" \
       "in $((SECONDS - built)) s"
fi
exit "$status"

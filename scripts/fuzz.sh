#!/usr/bin/env bash
# Fuzzes each mesh file reader with libFuzzer (clang, AddressSanitizer and
# UndefinedBehaviorSanitizer) for a bounded time, starting from its seed
# corpus in tests/files/corpus/<reader>/. A target is rebuilt only when one
# of its sources changed. Quiet on success; on a crash, a hang, an
# allocation beyond the limit or a mesh with indices out of range, prints the
# fuzzer's report and exits non-zero.
#
#   scripts/fuzz.sh              every reader, FUZZ_SECONDS (default 20) each
#   scripts/fuzz.sh readOBJ      one reader
set -euo pipefail
cd "$(dirname "$0")/.."

SECONDS_PER_TARGET="${FUZZ_SECONDS:-20}"
OUT=build/fuzz
READERS=("$@")
[ ${#READERS[@]} -gt 0 ] || READERS=(readBin readOBJ readSTL readTrvBlob)

FILES=volcore/src/files
SOURCES=("$FILES"/readBin.cpp "$FILES"/readOBJ.cpp "$FILES"/readSTL.cpp "$FILES"/readAsciiSTL.cpp
         "$FILES"/readBinarySTL.cpp "$FILES"/readTrvBlob.cpp "$FILES"/LineReader.cpp "$FILES"/WordReader.cpp
         "$FILES"/bytesToEnd.cpp volcore/src/jsmesh/IndicesInRange.cpp common/addon/log.cpp)
FLAGS=(-std=c++20 -O1 -g -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined
       -I volcore/src -I "$FILES" -I common/addon -I tests/files/fuzz -isystem /usr/include/eigen3)

# True when the binary is missing or older than any file it is built from.
stale() {
  local binary="$1"; shift
  [ ! -f "$binary" ] || [ -n "$(find "$@" "$FILES" volcore/src/jsmesh common/addon tests/files/fuzz \
                                   -newer "$binary" -name '*.[ch]*' -print -quit)" ]
}

build() {
  local reader="$1" binary="$OUT/${reader}_fuzz"
  local target=tests/files/fuzz/${reader}_fuzz.cpp
  if stale "$binary" "$target"; then
    clang++ "${FLAGS[@]}" "$target" "${SOURCES[@]}" -o "$binary" 2> "$OUT/${reader}_build.log" \
      || { echo "fuzz: building $reader failed" >&2; cat "$OUT/${reader}_build.log" >&2; return 1; }
  fi
}

fuzz() {
  local reader="$1" work="$OUT/corpus/$1" log="$OUT/$1.log"
  mkdir -p "$work"
  # New inputs go to the work corpus; the seeds in the tests stay as they are.
  if ! "$OUT/${reader}_fuzz" "$work" "tests/files/corpus/$reader" -max_total_time="$SECONDS_PER_TARGET" \
       -timeout=5 -malloc_limit_mb=64 -rss_limit_mb=1024 -close_fd_mask=3 -artifact_prefix="$OUT/$reader-" \
       > "$log" 2>&1; then
    echo "fuzz: $reader failed (crash input under $OUT/$reader-*)" >&2
    tail -n 60 "$log" >&2
    return 1
  fi
}

mkdir -p "$OUT"
pids=()
for reader in "${READERS[@]}"; do build "$reader" & pids+=($!); done
for pid in "${pids[@]}"; do wait "$pid"; done

# Each fuzzer runs on one core; they run side by side, at most nproc at once.
pids=()
status=0
for reader in "${READERS[@]}"; do
  fuzz "$reader" & pids+=($!)
  if [ ${#pids[@]} -ge "$(nproc)" ]; then wait "${pids[0]}" || status=1; pids=("${pids[@]:1}"); fi
done
for pid in "${pids[@]}"; do wait "$pid" || status=1; done
exit "$status"

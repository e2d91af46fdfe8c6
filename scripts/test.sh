#!/usr/bin/env bash
# Builds everything (release and ASan+UBSan), checks the C++ formatting, then
# runs every addon test (node --test) against both builds and the native unit
# tests (CTest, one entry per GoogleTest program) in the sanitizer build, the
# only one that builds them, then fuzzes the mesh file readers and printer
# file parsers. Prints how long each stage took as it ends and all of them at
# the end. Exits non-zero on any failure.
set -euo pipefail
cd "$(dirname "$0")/.."

STAGE_TIMES=()

# Runs a stage (a command) and records how many seconds it took.
stage() {
  local name="$1"; shift
  local start=$SECONDS
  echo "=== $name"
  "$@"
  STAGE_TIMES+=("$(printf '%5d s  %s' $((SECONDS - start)) "$name")")
  echo "=== $name: $((SECONDS - start)) s"
}

stage "setup, release and sanitizer builds" bash scripts/setup.sh --sanitize
stage "formatting of the C++ files" bash scripts/check-format.sh

mapfile -t JS_TESTS < <(find tests -name '*.test.js' -not -path '*/node_modules/*' | sort)

# As many test files at once as there are cores (Node's default leaves one idle).
run_addon_tests() {
  local build_dir="$1"; shift
  stage "addon tests ($build_dir)" env BUILD_DIR="$build_dir" "$@" \
    node --expose-gc --test --test-concurrency="$(nproc)" "${JS_TESTS[@]}"
}

run_addon_tests build

# Node itself is not instrumented: the sanitizer runtimes are preloaded. Leak
# detection stays on for the native tests and is off for the Node process,
# whose own allocations are not ours to judge.
SANITIZER_RUNTIMES="$(gcc -print-file-name=libasan.so):$(gcc -print-file-name=libubsan.so)"
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export ASAN_OPTIONS=allow_user_segv_handler=1:detect_odr_violation=0
stage "native unit tests (build/asan)" ctest --test-dir build/asan --output-on-failure --parallel "$(nproc)"
run_addon_tests build/asan LD_PRELOAD="$SANITIZER_RUNTIMES" ASAN_OPTIONS="$ASAN_OPTIONS:detect_leaks=0"
stage "fuzzing the mesh file readers and printer file parsers" bash scripts/fuzz.sh
echo "=== all suites passed in $SECONDS s"
printf '%s\n' "${STAGE_TIMES[@]}"

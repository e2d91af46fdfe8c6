#!/usr/bin/env bash
# Builds everything (release and ASan+UBSan), then runs every native unit test
# (CTest) and every addon test (node --test) against both builds.
# Exits non-zero on any failure.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh --sanitize

mapfile -t JS_TESTS < <(find tests -name '*.test.js' -not -path '*/node_modules/*' | sort)

run_suites() {
  local build_dir="$1"; shift
  echo "=== native unit tests ($build_dir)"
  ctest --test-dir "$build_dir" --output-on-failure --parallel "$(nproc)"
  echo "=== addon tests ($build_dir)"
  env BUILD_DIR="$build_dir" "$@" node --expose-gc --test "${JS_TESTS[@]}"
}

run_suites build

# Node itself is not instrumented: the sanitizer runtimes are preloaded. Leak
# detection stays on for the native tests and is off for the Node process,
# whose own allocations are not ours to judge.
SANITIZER_RUNTIMES="$(gcc -print-file-name=libasan.so):$(gcc -print-file-name=libubsan.so)"
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export ASAN_OPTIONS=allow_user_segv_handler=1:detect_odr_violation=0
run_suites build/asan LD_PRELOAD="$SANITIZER_RUNTIMES" ASAN_OPTIONS="$ASAN_OPTIONS:detect_leaks=0"
echo "=== fuzzing the mesh file readers"
bash scripts/fuzz.sh
echo "=== all suites passed"

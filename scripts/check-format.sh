#!/usr/bin/env bash
# Fails when a C++ file differs from the style of the root .clang-format,
# naming the file and the lines: the tracked C++ files, or the files given.
# Reformat with: git ls-files '*.cpp' '*.h' | xargs clang-format -i
#
#   scripts/check-format.sh              every tracked .cpp and .h file
#   scripts/check-format.sh a.cpp b.h    those files
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"

FILES=("$@")
if [ ${#FILES[@]} -eq 0 ]; then
  mapfile -t FILES < <(git -C "$ROOT" ls-files '*.cpp' '*.h' | sed "s|^|$ROOT/|")
fi
# The style file is named, so that files outside the tree are held to it too.
clang-format --style="file:$ROOT/.clang-format" --dry-run --Werror "${FILES[@]}"

#!/usr/bin/env bash
# Installs what the build needs (only what is missing), then configures and
# builds. Safe to run again: every step is skipped when already done.
#
#   scripts/setup.sh             release build into build/ (addons in build/Release)
#   scripts/setup.sh --sanitize  also an ASan+UBSan build into build/asan, the
#                                one that builds the native unit tests
set -euo pipefail
cd "$(dirname "$0")/.."

SANITIZE=0
for arg in "$@"; do
  case "$arg" in
    --sanitize) SANITIZE=1 ;;
    *) echo "usage: $0 [--sanitize]" >&2; exit 2 ;;
  esac
done

DEB_PACKAGES=(build-essential cmake ninja-build pkg-config libeigen3-dev libpolyclipping-dev libagg-dev
              libboost-dev libcgal-dev admesh qhull-bin libgtest-dev libgmock-dev libbenchmark-dev clang libclang-rt-dev
              clang-format python3-shapely libxml2-utils zlib1g-dev libmetis-dev)

install_debian_packages() {
  local missing=()
  for pkg in "${DEB_PACKAGES[@]}"; do
    dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed" || missing+=("$pkg")
  done
  command -v node >/dev/null || missing+=(nodejs)
  command -v npm >/dev/null || missing+=(npm)
  if [ ${#missing[@]} -gt 0 ]; then
    echo "setup: installing ${missing[*]}"
    apt-get update -qq
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
  fi
  # Debian's own nodejs keeps the Node-API headers in a separate package.
  local node_headers
  node_headers="$(node -p "require('path').resolve(process.execPath, '../../include/node')")"
  if [ ! -f "$node_headers/node_api.h" ] && [ ! -f /usr/include/node/node_api.h ]; then
    apt-get update -qq
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends libnode-dev
  fi
}

install_npm_packages() {
  local stamp=node_modules/.package-lock.sha256
  local want
  want="$(sha256sum package-lock.json | cut -d' ' -f1)"
  if [ ! -f "$stamp" ] || [ "$(cat "$stamp")" != "$want" ]; then
    echo "setup: npm ci"
    npm ci --no-audit --no-fund
    echo "$want" > "$stamp"
  fi
}

# A new tree builds with Ninja; a tree configured before keeps its generator.
build_tree() {
  local dir="$1"; shift
  local start=$SECONDS generator=()
  mkdir -p "$dir"
  [ -f "$dir/CMakeCache.txt" ] || generator=(-G Ninja)
  cmake -S . -B "$dir" "${generator[@]}" -DCMAKE_BUILD_TYPE=Release "$@" > "$dir/configure.log" 2>&1 \
    || { cat "$dir/configure.log"; exit 1; }
  cmake --build "$dir" --parallel "$(nproc)"
  echo "setup: $dir configured and built in $((SECONDS - start)) s"
}

install_debian_packages
install_npm_packages
build_tree build
if [ "$SANITIZE" = 1 ]; then
  build_tree build/asan -DVOLCORE_SANITIZE=ON
fi

#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test. Arguments go to cmake.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${NORVALE_BUILD_DIR:-$root/build}"
"$root/scripts/install-deps.sh"
NORVALE_BUILD_DIR="$build" "$root/scripts/build.sh" "$@"
cd "$build"
ctest --output-on-failure -j "$(nproc)" --timeout 600

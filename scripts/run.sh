#!/usr/bin/env bash
# Installs what is missing, builds, and runs the program on its default store.
# Arguments are passed to the program (for example --store FILE).
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
./scripts/build.sh
exec "${ZC_BUILD_DIR:-build}/src/shell/tarnvex" "$@"

#!/usr/bin/env bash
# Installs what is missing, makes an optimised build and starts the program.
set -euo pipefail
cd "$(dirname "$0")"
source scripts/common.sh

krv_install_missing
# Another user's build (root's, made by ./run.sh as root) cannot be built
# again by this one: it is told how to start the program built there.
if [ -e build/release ] && [ ! -w build/release ]; then
    echo "build/release belongs to $(stat -c %U build/release), so this user cannot build there." >&2
    echo "Start the program it holds with build/release/bin/Fovelan, or build again as that user." >&2
    exit 1
fi
# The tests and benchmarks that ./test.sh builds in the same folder are
# switched off: only the program and its libraries are built.
krv_build build/release "${KRV_RELEASE_OPTIONS[@]}" -DKRV_BUILD_TESTS=OFF -DKRV_BUILD_BENCHMARKS=OFF

program=build/release/bin/Fovelan
if [ -x "$program" ]; then
    exec "$program" "$@"
fi
echo "The libraries are built in build/release; the program Fovelan is not built yet."

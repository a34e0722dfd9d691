#!/usr/bin/env bash
# Installs what is missing, makes an optimised build and starts the program.
set -euo pipefail
cd "$(dirname "$0")"
source scripts/common.sh

krv_install_missing
krv_build build/release "${KRV_RELEASE_OPTIONS[@]}" -DKRV_BUILD_TESTS=OFF

program=build/release/bin/Fovelan
if [ -x "$program" ]; then
    exec "$program" "$@"
fi
echo "The libraries are built in build/release; the program Fovelan is not built yet."

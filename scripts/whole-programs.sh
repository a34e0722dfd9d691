#!/usr/bin/env bash
# Runs every test program of a build as one process, all its tests in a row,
# with the output going to a file. CTest gives each test a process of its own;
# this run shows the tests that leave something behind for the next one, or
# count on running first, as a long session of the program would.
# Usage: scripts/whole-programs.sh <build dir>
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/common.sh

build=$(cd "${1:?build directory}" && pwd)
export QT_QPA_PLATFORM=offscreen
logs=$(mktemp -d)
trap 'rm -rf "$logs"' EXIT

run_one() {
    local program=$1 logs=$2
    local name work
    name=$(basename "$program")
    work=$(mktemp -d)
    if (cd "$work" && timeout 900 "$program" > "$logs/$name.log" 2>&1); then
        echo "passed $name"
    else
        echo "FAILED $name (exit $?)"
        touch "$logs/$name.failed"
    fi
    rm -rf "$work"
}
export -f run_one

find "$build/bin" -maxdepth 1 -type f -name '*Tests' -perm -u+x -print0 | sort -z \
    | xargs -0 -P "$(krv_jobs)" -I{} bash -c 'run_one "$1" "$2"' _ {} "$logs"

status=0
for failed in "$logs"/*.failed; do
    [ -e "$failed" ] || continue
    status=1
    log=${failed%.failed}.log
    echo "== $(basename "$log" .log), run whole:"
    grep -a -E '^\[  FAILED  \] [^ ]+ \(' "$log" || true
    echo "last test started: $(grep -a '^\[ RUN' "$log" | tail -n 1)"
    tail -n 5 "$log"
done
exit $status

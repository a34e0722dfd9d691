#!/usr/bin/env bash
# Installs what is missing, builds with AddressSanitizer and
# UndefinedBehaviorSanitizer and runs every test, then builds the optimised
# configuration users get and runs every test again: some faults show only
# without the sanitizers or only with optimisation.
set -euo pipefail
cd "$(dirname "$0")"
source scripts/common.sh

krv_install_missing

export QT_QPA_PLATFORM=offscreen
# intercept_tls_get_addr=0: the sanitizer's own record of the thread-local
# storage of libraries loaded at run time (an image plug-in's codecs) comes out
# wrong with this C library, and the leak check at the end of a test program
# then reads an address that is none and stops the program after its tests
# passed. Without the record, the check still reaches that storage, which the
# C library allocates on the heap, through the C library's own pointers.
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:strict_string_checks=1:intercept_tls_get_addr=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1}

echo "== Sanitizer build (AddressSanitizer, UndefinedBehaviorSanitizer)"
krv_build build/asan -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g" \
    -DKRV_SANITIZE=ON -DKRV_BUILD_TESTS=ON
ctest --test-dir build/asan -j "$(krv_jobs)" --output-on-failure --timeout 600

echo "== Optimised build, with the benchmarks (built, not run: one that no longer compiles fails here)"
krv_build build/release "${KRV_RELEASE_OPTIONS[@]}" -DKRV_BUILD_TESTS=ON -DKRV_BUILD_BENCHMARKS=ON
ctest --test-dir build/release -j "$(krv_jobs)" --output-on-failure --timeout 600

echo "== Every test program of the optimised build run whole, in one process"
scripts/whole-programs.sh build/release

echo "== ThreadSanitizer build of the segmentation run"
scripts/tsan.sh

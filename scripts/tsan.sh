#!/usr/bin/env bash
# Builds the test programs whose classes share state across threads with
# ThreadSanitizer and runs those tests: the segmentation run (watcher and
# worker, the B-scans shrunk side by side for the coarse step, the
# layer-distance prior that is read on threads and shared by its steps, and
# the graph solve's own threads: its layout, its regions and its trees), the
# camera tool list (client threads, the camera plug-in and the logging tick)
# and the tracking
# client (the surgical tool box's update thread polls the tool list that the
# GUI thread uses).
# ./test.sh runs it after the other builds.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/common.sh

export QT_QPA_PLATFORM=offscreen
# Qt's own event dispatcher instead of GLib's: one uninstrumented library less.
export QT_NO_GLIB=1
# Qt is not built with the sanitizer; the hand-overs through its event
# queue are made visible by QueueHandoff (libraries/OCTScan/src/layerSeg).
export TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1:suppressions=$PWD/scripts/tsan.supp}

cmake -S . -B build/tsan -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g" \
    -DKRV_SANITIZE_THREAD=ON -DKRV_BUILD_TESTS=ON
cmake --build build/tsan -j "$(krv_jobs)" --target krvOCTScanTests \
    krvNavigationTests krvSimulatedCameraPlugin krvToolServerTests
build/tsan/bin/krvOCTScanTests --gtest_filter='SegInterfaceTest.*:SegWatcherTest.*:ILMStepTest.*:LayerDistributionModel.LoadsAfterTheFirstShareItsDistributionsWithoutReadingAgain:QPBOPeerMaxflow.SolvingByRegions*:QPBOPeerMaxflow.GrowingTheTrees*:QPBOStorage.LayingTheNetworkOutOnThreads*:QPBOStorage.TermsFilledInPlace*:SliceStackGraphQPBO.TheGraphIsTheSameOnAnyNumberOfThreads:SegThreads.Tasks*:SegThreads.EveryTask*:LayerDistributionReader.TheFirstOfSeveral*'
build/tsan/bin/krvNavigationTests --gtest_filter='ToolConcurrency.*:CameraPlugin.*:SimulatedCamera.*'
build/tsan/bin/krvToolServerTests --gtest_filter='ProtocolTest.*:ToolServer.*'
# One process per test: the surgical tool box is a process-wide singleton.
ctest --test-dir build/tsan -R '^(SurgicalToolBox|CaToolList[A-Za-z]*)\.' --output-on-failure
# The automatic segmentation tab: its runs, aborts and failures with the real
# worker and with one that follows the test's orders, the result handed over
# from the worker's copy and the patient stored while an aborted step writes
# on. One process per test, each with the application shell built as the
# program builds it.
cmake --build build/tsan -j "$(krv_jobs)" --target FovelanTests
ctest --test-dir build/tsan -R '^(AutoSegmentationTab|AutoSegmentationWorkflow)\.' --output-on-failure

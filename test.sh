#!/usr/bin/env bash
# Configures, builds and runs every test (unit and interop). Usage: ./test.sh [build-dir]
set -euo pipefail
cd "$(dirname "$0")"
./setup-deps.sh test
build=${1:-build}
jobs=$(nproc 2>/dev/null || echo 2)
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORVA_TESTS=ON ${ORVA_CMAKE_ARGS:-} >/dev/null
cmake --build "$build" -j "$jobs"
ctest --test-dir "$build" --output-on-failure -j "$jobs" --timeout 600

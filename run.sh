#!/usr/bin/env bash
# Builds the orva tool (into build/) and runs it:
#   ./run.sh orva ARGUMENTS...       runs orva ARGUMENTS...
#   ./run.sh SUBCOMMAND ARGUMENTS... the same (./run.sh compress in.tga out.jpg)
# With no arguments it makes the project's own sample images in samples/ and shows what the tool
# says of them.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
build="$here/build"
jobs=$(nproc 2>/dev/null || echo 2)
"$here/setup-deps.sh" build
[ -f "$build/CMakeCache.txt" ] || cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j "$jobs" --target tool_orva tool_make_samples >/dev/null
if [ "${1:-}" = orva ]; then
  shift
  exec "$build/bin/orva" "$@"
fi
if [ $# -gt 0 ]; then
  exec "$build/bin/orva" "$@"
fi
samples="$here/samples"
[ -d "$samples" ] || "$build/bin/make_samples" "$samples"
"$build/bin/orva" info "$samples"/*

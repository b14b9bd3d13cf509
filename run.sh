#!/usr/bin/env bash
# Builds the programs (into build/) and starts the menu program in the current folder, with the
# project's own sample images in samples/ there (made on first run). The menu reads its keys
# from standard input: a terminal gives the full-screen menu, anything else drives it as a
# script (printf '45\nsamples/pattern-24.tga\n\n' | ./run.sh).
#   ./run.sh orva ARGUMENTS...   runs the command-line tool instead, e.g.
#   ./run.sh orva compress samples/gradient-24.tga gradient.jpg --quality 25
# (./run.sh SUBCOMMAND ... with a subcommand of the tool runs the tool as well.)
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
build="$here/build"
jobs=$(nproc 2>/dev/null || echo 2)
"$here/setup-deps.sh" build >&2
[ -f "$build/CMakeCache.txt" ] || cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j "$jobs" --target tool_menu tool_orva tool_make_samples >/dev/null
if [ $# -gt 0 ]; then
  [ "$1" = orva ] && shift
  exec "$build/bin/orva" "$@"
fi
[ -d samples ] || "$build/bin/make_samples" samples >/dev/null
exec "$build/bin/menu"

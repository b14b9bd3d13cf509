#!/usr/bin/env bash
# Installs what building and testing need, from Debian packages, when something is missing and
# this runs as root on a machine with apt-get. ./test.sh and ./run.sh call it; it does nothing
# when all is in place.
#   setup-deps.sh build    the compiler, CMake and the test and benchmark libraries
#   setup-deps.sh test     the same, plus the real tools the interop tests compare against
set -euo pipefail
want=${1:-test}
missing=0
for tool in cmake g++; do command -v "$tool" >/dev/null 2>&1 || missing=1; done
[ -f /usr/include/gtest/gtest.h ] || missing=1
# libpng for the presenter's screenshots and the tool's PNG files; SDL2 for the screen window.
[ -f /usr/include/png.h ] || missing=1
[ -f /usr/include/SDL2/SDL.h ] || missing=1
if [ "$want" = test ]; then
  for tool in /usr/bin/convert djpeg tiffinfo giftext pnmtopng clang++ tmux Xvfb xwd; do
    command -v "$tool" >/dev/null 2>&1 || missing=1
  done
  # libFuzzer's runtime, for the fuzz runs of .ci/run.
  compgen -G "/usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.fuzzer-*.a" >/dev/null || missing=1
fi
[ "$missing" = 1 ] || exit 0
if ! command -v apt-get >/dev/null 2>&1 || [ "$(id -u)" != 0 ]; then
  echo "setup-deps: some build or test tools are missing; install cmake, g++ and GoogleTest" \
       "with libpng and SDL2 (and ImageMagick, libjpeg-turbo-progs, libtiff-tools, giflib-tools," \
       "netpbm, tmux, Xvfb and xwd for the interop and terminal tests)" >&2
  exit 0
fi
export DEBIAN_FRONTEND=noninteractive
packages=(cmake g++ libgtest-dev libbenchmark-dev libpng-dev libsdl2-dev)
if [ "$want" = test ]; then
  packages+=(clang libclang-rt-dev imagemagick libjpeg-turbo-progs libtiff-tools giflib-tools netpbm
             tmux xvfb x11-apps)
fi
apt-get update -qq
apt-get install -y -qq --no-install-recommends "${packages[@]}" >/dev/null

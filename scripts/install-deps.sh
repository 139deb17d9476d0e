#!/usr/bin/env bash
# Installs every Debian package the project needs to build, test and run.
# Safe to run more than once; needs root (or sudo).
set -euo pipefail

packages=(
  # toolchain
  g++ cmake ninja-build pkg-config python3 clang-format
  # tests and benchmarks
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  # DSP: Fourier transforms, audio files
  libfftw3-dev libsndfile1-dev
  # drawing, text and windows for the view toolkit
  libcairo2-dev libfreetype-dev libfontconfig-dev libpng-dev libx11-dev fonts-dejavu-core fonts-dejavu-extra xvfb xdotool
  # icon font build (FontForge's module lives in Debian's own /usr/bin/python3)
  python3-fontforge
  # headless OpenGL through EGL on Mesa
  libegl-dev libgl-dev libegl-mesa0 libgl1-mesa-dri
)

run() { if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi; }

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if [ ${#missing[@]} -gt 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  run apt-get update
  run apt-get install -y --no-install-recommends "${missing[@]}"
fi

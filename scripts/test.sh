#!/usr/bin/env bash
# The project's test command: installs the Debian packages, builds the whole
# tree and runs every test. The Fourier transforms are also checked on the
# project's own radix-2 code (VLM_FFT=own) by building and running just the
# programs that use them.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)

bash scripts/install-deps.sh

cmake --preset own-fft
cmake --build --preset own-fft -j "$jobs" --target vlm_vdsp_tests vlm_dsp_tests vlm_audio_tests
build-own-fft/tests/vlm_vdsp_tests --gtest_brief=1
build-own-fft/tests/vlm_dsp_tests --gtest_brief=1
build-own-fft/tests/vlm_audio_tests --gtest_brief=1

cmake --preset ci
cmake --build --preset ci -j "$jobs"
ctest --preset ci -j "$jobs"

#!/usr/bin/env bash
# Builds VELDORIN and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
build="${BUILD_DIR:-build}"
# The tests are asked for by name: the demo turns them off in the same build directory.
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELDORIN_WERROR=ON -DVELDORIN_TESTS=ON \
    ${CMAKE_EXTRA:-}
cmake --build "$build" -j "$(nproc)"
# CTEST_EXTRA passes options to ctest, such as -R NAME to run some tests.
ctest --test-dir "$build" --output-on-failure -j "$(nproc)" ${CTEST_EXTRA:-}

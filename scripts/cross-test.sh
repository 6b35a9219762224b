#!/usr/bin/env bash
# Builds VELDORIN and its test suite for another architecture with Debian's
# cross compiler and runs the suite under qemu-user:
#   scripts/cross-test.sh arm64|armhf|s390x
# arm64 and armhf are the Raspberry Pi's; s390x is big-endian and proves
# that the records are read and written by their byte order alone. Installs
# what it lacks with apt-get (as root): the cross compiler, qemu-user,
# GoogleTest's sources, which it builds for the architecture. The build is
# in build-cross-ARCH (or BUILD_DIR), warnings as errors; ctest starts each
# test executable through qemu-user and the tests start every program they
# run through it as well (tests/support/emulator.h), so binfmt_misc is not
# needed. JOBS bounds the build and ctest (default: every processor);
# CMAKE_EXTRA and CTEST_EXTRA pass options on, as in scripts/test.sh.
# Ends with ctest's summary, then the tests left out and why; the status is
# ctest's.
set -euo pipefail
cd "$(dirname "$0")/.."

. scripts/cross-common.sh
arch=${1:-}
if ! cross_target "$arch"; then
    echo "usage: scripts/cross-test.sh arm64|armhf|s390x" >&2
    exit 2
fi
build="${BUILD_DIR:-build-cross-$arch}"
jobs="${JOBS:-$(nproc)}"
toolchain="$PWD/cmake/toolchains/$arch.cmake"

# Tests that need what qemu-user cannot give, each "NAME: reason"; they are
# left out by name, and named again at the end. None is, at present: the
# programs' system calls (statx, OFD and flock locks, renameat2, the 64-bit
# time calls), signals, fork and LD_PRELOAD all reach the emulated programs.
left_out=(
)

need=()
cross_needs
[ -f /usr/src/googletest/CMakeLists.txt ] || need+=(googletest)
install_needs cross-test

# GoogleTest from Debian's sources, built for the architecture with the same
# toolchain and installed inside the build folder; with the 64-bit off_t and
# time_t the project builds with, so that its inline code means the same in
# the library and in the tests.
gtest_prefix="$PWD/$build/googletest-install"
if [ ! -f "$gtest_prefix/lib/cmake/GTest/GTestConfig.cmake" ]; then
    cmake -S /usr/src/googletest -B "$build/googletest" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
        -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS="-D_FILE_OFFSET_BITS=64 -D_TIME_BITS=64" -DBUILD_GMOCK=OFF -DINSTALL_GTEST=ON -DCMAKE_INSTALL_PREFIX="$gtest_prefix"
    cmake --build "$build/googletest" -j "$jobs"
    cmake --install "$build/googletest"
fi

cmake -S . -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DVELDORIN_WERROR=ON -DVELDORIN_TESTS=ON -DGTest_DIR="$gtest_prefix/lib/cmake/GTest" ${CMAKE_EXTRA:-}
cmake --build "$build" -j "$jobs"

exclude=()
names=()
for entry in "${left_out[@]}"; do
    names+=("${entry%%:*}")
done
if [ ${#names[@]} -gt 0 ]; then
    exclude=(-E "^($(printf '%s|' "${names[@]}" | sed 's/|$//; s/\./\\./g'))\$")
fi
total=$(ctest --test-dir "$build" -N | sed -n 's/^Total Tests: //p')
summary="$build/ctest-output.txt"
set +e
ctest --test-dir "$build" --output-on-failure -j "$jobs" "${exclude[@]}" ${CTEST_EXTRA:-} 2>&1 | tee "$summary"
status=${PIPESTATUS[0]}
set -e
# Tests that skip themselves here (as one does when run as root, or one that
# cannot see a child's memory beside the emulator's) ran, and told ctest why.
skipped=$(grep -c '(Skipped)$' "$summary" || true)

echo
if [ ${#left_out[@]} -eq 0 ]; then
    echo "cross-test $arch: all $total tests run under $qemu, none left out; $skipped skipped themselves (listed above)"
else
    echo "cross-test $arch: $((total - ${#left_out[@]})) of $total tests run under $qemu, ${#left_out[@]} left out;" \
        "$skipped skipped themselves (listed above):"
    for entry in "${left_out[@]}"; do
        echo "  ${entry%%:*}: ${entry#*: }"
    done
fi
exit "$status"

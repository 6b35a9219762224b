#!/usr/bin/env bash
# Builds the Debian package from a Release build of its own, as a packager
# would (no tests, so no GoogleTest), lets lintian judge it and fails on any
# error or warning; then unpacks it and runs a program it holds.
# Needs lintian and dpkg-shlibdeps (package dpkg-dev); .ci/run installs them.
set -euo pipefail
cd "$(dirname "$0")/.."
build="${BUILD_DIR:-build-package}"

for tool in lintian dpkg-shlibdeps dpkg-deb; do
    if ! command -v "$tool" >/dev/null; then
        echo "check_package: $tool is not installed" >&2
        exit 1
    fi
done

rm -rf "$build"
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVELDORIN_TESTS=OFF
cmake --build "$build" -j "$(nproc)"
(cd "$build" && cpack -G DEB)

package=$(ls "$build"/veldorin_*.deb)
echo "check_package: lintian $package"
# Informational tags are shown but do not fail the check.
lintian --fail-on error,warning --display-info "$package"

unpacked="$build/unpacked"
dpkg-deb -x "$package" "$unpacked"
"$unpacked/usr/bin/veldorin-dump" --version
echo "check_package: $(basename "$package") passes lintian without an error or a warning"

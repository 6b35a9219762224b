#!/usr/bin/env bash
# Builds the Debian package for another architecture, as check_package.sh
# does for this machine's:
#   scripts/cross-package.sh arm64|armhf
# (the Raspberry Pi's: arm64 for a 64-bit system, armhf for a 32-bit one),
# from a Release build of its own with Debian's cross compiler (no tests);
# lets lintian judge it and fails on any error or warning; then unpacks it,
# runs a program it holds under qemu-user. The programs need the C library
# alone (none at all once they are linked fully static): the Depends line is
# libc6 at the highest glibc symbol version any program asks for, the rule
# by which check_package.sh checks dpkg-shlibdeps' answer, since
# dpkg-shlibdeps would need the architecture's own libc6 installed beside the
# cross compiler's, which qemu-user would then mix with it. Any other library
# fails the build. The package is left in build-package-ARCH (or BUILD_DIR).
set -euo pipefail
cd "$(dirname "$0")/.."

. scripts/cross-common.sh
arch=${1:-}
if ! cross_target "$arch"; then
    echo "usage: scripts/cross-package.sh arm64|armhf" >&2
    exit 2
fi
build="${BUILD_DIR:-build-package-$arch}"
jobs="${JOBS:-$(nproc)}"

need=()
cross_needs
command -v dpkg-deb >/dev/null || need+=(dpkg)
command -v lintian >/dev/null || need+=(lintian)
install_needs cross-package

rm -rf "$build"
cmake -S . -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/toolchains/$arch.cmake" \
    -DCMAKE_BUILD_TYPE=Release -DVELDORIN_TESTS=OFF
cmake --build "$build" -j "$jobs"

# What the programs load: the C library's own libraries only, never the C++
# runtime; and the highest glibc symbol version they ask for.
loads_glibc=no
highest_glibc=
cmake --install "$build" --prefix "$PWD/$build/staged" >/dev/null
for program in "$build"/staged/bin/*; do
    name=$(basename "$program")
    for library in $("$triple-objdump" -p "$program" | awk '$1 == "NEEDED" { print $2 }'); do
        case "$library" in
            libc.so.* | libm.so.* | ld-linux*.so.* | ld64.so.*) loads_glibc=yes ;;
            *)
                echo "cross-package: $name loads $library, which is not the C library's" >&2
                exit 1
                ;;
        esac
    done
    glibc=$("$triple-objdump" -T "$program" | grep -o 'GLIBC_[0-9.]*' | sed 's/GLIBC_//' | sort -V | tail -n 1) || true
    highest_glibc=$(printf '%s\n' "$glibc" "$highest_glibc" | sort -V | tail -n 1)
done
depends=
[ "$loads_glibc" = yes ] && depends="libc6 (>= $highest_glibc)"
(cd "$build" && cpack -G DEB -D CPACK_DEBIAN_PACKAGE_DEPENDS="$depends")

package=$(ls "$build"/veldorin_*_"$arch".deb)
if [ "$(dpkg-deb -f "$package" Architecture)" != "$arch" ] || [ "$(dpkg-deb -f "$package" Depends)" != "$depends" ]; then
    echo "cross-package: $package is for $(dpkg-deb -f "$package" Architecture), Depends" \
         "'$(dpkg-deb -f "$package" Depends)'; expected $arch, '$depends'" >&2
    exit 1
fi
echo "cross-package: lintian $package"
# Informational tags are shown but do not fail the check.
lintian --fail-on error,warning --display-info "$package"

unpacked="$build/unpacked"
dpkg-deb -x "$package" "$unpacked"
"$qemu" -L "/usr/$triple" -E LD_LIBRARY_PATH="/usr/$triple/lib" "$unpacked/usr/bin/veldorin-dump" --version
echo "cross-package: no program loads libstdc++ or libgcc_s; Depends: ${depends:-none}"
echo "cross-package: $(basename "$package") passes lintian without an error or a warning"

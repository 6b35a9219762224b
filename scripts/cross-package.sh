#!/usr/bin/env bash
# Builds the Debian package for another architecture, as check_package.sh
# does for this machine's:
#   scripts/cross-package.sh arm64|armhf
# (the Raspberry Pi's: arm64 for a 64-bit system, armhf for a 32-bit one),
# from a Release build of its own with Debian's cross compiler (no tests);
# lets lintian judge it and fails on any error or warning; then unpacks it,
# runs a program it holds under qemu-user, and checks that the programs need
# only what its Depends line names. The Depends line is dpkg-shlibdeps'
# answer for the architecture, which reads the C library's symbols from the
# architecture's own libc6 package: the script adds the architecture to dpkg
# and installs that package (as root, with apt-get), as Debian's own cross
# builds do. The package is left in build-package-ARCH (or BUILD_DIR).
set -euo pipefail
cd "$(dirname "$0")/.."

arch=${1:-}
case "$arch" in
    arm64) triple=aarch64-linux-gnu qemu=qemu-aarch64 ;;
    armhf) triple=arm-linux-gnueabihf qemu=qemu-arm ;;
    s390x) triple=s390x-linux-gnu qemu=qemu-s390x ;;
    *)
        echo "usage: scripts/cross-package.sh arm64|armhf" >&2
        exit 2
        ;;
esac
build="${BUILD_DIR:-build-package-$arch}"
jobs="${JOBS:-$(nproc)}"

need=()
command -v cmake >/dev/null || need+=(cmake)
command -v ninja >/dev/null || need+=(ninja-build)
command -v "$triple-g++" >/dev/null || need+=("g++-$triple")
command -v "$qemu" >/dev/null || need+=(qemu-user)
command -v gzip >/dev/null || need+=(gzip)
command -v dpkg-shlibdeps >/dev/null || need+=(dpkg-dev)
command -v lintian >/dev/null || need+=(lintian)
dpkg -s "libc6:$arch" >/dev/null 2>&1 || need+=("libc6:$arch")
if [ ${#need[@]} -gt 0 ]; then
    if [ "$(id -u)" -ne 0 ]; then
        echo "cross-package: needs ${need[*]}; run as root to have them installed" >&2
        exit 1
    fi
    dpkg --print-foreign-architectures | grep -qx "$arch" || dpkg --add-architecture "$arch"
    apt-get update
    DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${need[@]}"
fi

rm -rf "$build"
cmake -S . -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/toolchains/$arch.cmake" \
    -DCMAKE_BUILD_TYPE=Release -DVELDORIN_TESTS=OFF
cmake --build "$build" -j "$jobs"
# dpkg-shlibdeps looks for the libraries and their symbols of the
# architecture it is told of.
(cd "$build" && DEB_HOST_ARCH=$arch cpack -G DEB)

package=$(ls "$build"/veldorin_*_"$arch".deb)
echo "cross-package: lintian $package"
# Informational tags are shown but do not fail the check.
lintian --fail-on error,warning --display-info "$package"

unpacked="$build/unpacked"
dpkg-deb -x "$package" "$unpacked"
"$qemu" -L "/usr/$triple" "$unpacked/usr/bin/veldorin-dump" --version

# No program loads the C++ runtime; the Depends line names exactly the
# packages of this architecture that hold the libraries the programs load
# (none once they are linked fully static), and libc6 at the highest glibc
# symbol version any program asks for.
multiarch=$(dpkg-architecture -a "$arch" -qDEB_HOST_MULTIARCH 2>/dev/null)
owners=()
highest_glibc=
for program in "$unpacked"/usr/bin/*; do
    name=$(basename "$program")
    libraries=$("$triple-objdump" -p "$program" | awk '$1 == "NEEDED" { print $2 }')
    if printf '%s\n' "$libraries" | grep -E 'libstdc\+\+|libgcc_s'; then
        echo "cross-package: $name loads the C++ runtime as a shared library" >&2
        exit 1
    fi
    for library in $libraries; do
        owner=
        for folder in /lib/$multiarch /usr/lib/$multiarch; do
            [ -e "$folder/$library" ] || continue
            owner=$(dpkg -S "$folder/$library" 2>/dev/null | head -n 1 | cut -d : -f 1) || true
            [ -n "$owner" ] && break
        done
        if [ -z "$owner" ]; then
            echo "cross-package: $name loads $library, which no installed $arch package holds" >&2
            exit 1
        fi
        owners+=("$owner")
    done
    glibc=$("$triple-objdump" -T "$program" | grep -o 'GLIBC_[0-9.]*' | sed 's/GLIBC_//' | sort -V | tail -n 1) || true
    highest_glibc=$(printf '%s\n' "$glibc" "$highest_glibc" | sort -V | tail -n 1)
done
needed=$( (printf '%s\n' "${owners[@]}" | sort -u | paste -sd ' ') || true)
depends=$(dpkg-deb -f "$package" Depends)
named=$(printf '%s\n' "$depends" | tr ',' '\n' | sed 's/^ *//; s/ .*//' | grep -v '^$' | sort -u | paste -sd ' ')
if [ "$named" != "$needed" ]; then
    echo "cross-package: Depends is '$depends', but the programs load libraries of: ${needed:-none}" >&2
    exit 1
fi
if [ "$needed" = libc6 ] && [ "$depends" != "libc6 (>= $highest_glibc)" ]; then
    echo "cross-package: Depends is '$depends', but the programs ask for glibc $highest_glibc" >&2
    exit 1
fi
echo "cross-package: no program loads libstdc++ or libgcc_s; Depends: ${depends:-none}"
echo "cross-package: $(basename "$package") passes lintian without an error or a warning"

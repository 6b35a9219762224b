#!/usr/bin/env bash
# Builds the Debian package from a Release build of its own, as a packager
# would (no tests, so no GoogleTest), lets lintian judge it and fails on any
# error or warning; then unpacks it, runs a program it holds, and checks that
# the programs need only what its Depends line names.
# Needs lintian and dpkg-shlibdeps (package dpkg-dev), and objdump and readelf
# (binutils, which dpkg-dev brings); .ci/run installs them.
set -euo pipefail
cd "$(dirname "$0")/.."
build="${BUILD_DIR:-build-package}"

for tool in lintian dpkg-shlibdeps dpkg-deb objdump readelf ldd; do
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

# Every program is linked statically (or, where the toolchain cannot, carries
# its C++ runtime): none loads libstdc++ or libgcc_s. A static program asks
# for no interpreter and names no library; when all are, the package has no
# Depends line. Otherwise the Depends line names exactly the packages that
# hold the libraries the programs do load, libc6 alone, at the highest glibc
# symbol version any program asks for.
owners=()
highest_glibc=
static=0
programs=0
for program in "$unpacked"/usr/bin/*; do
    name=$(basename "$program")
    programs=$((programs + 1))
    interpreters=$(readelf -lW "$program" | awk '/INTERP/ { n++ } END { print n + 0 }')
    libraries=$(readelf -dW "$program" | awk '/\(NEEDED\)/ { n++ } END { print n + 0 }')
    if [ "$interpreters" = 0 ] && [ "$libraries" = 0 ]; then
        static=$((static + 1))
        continue
    fi
    if ldd "$program" | grep -E 'libstdc\+\+|libgcc_s'; then
        echo "check_package: $name loads the C++ runtime as a shared library" >&2
        exit 1
    fi
    # Each library it loads, as the dynamic loader finds it, and its package.
    for library in $(ldd "$program" | awk '$2 == "=>" && $3 ~ /^\// { print $3 } $1 ~ /^\// { print $1 }'); do
        owner=$(dpkg -S "$library" 2>/dev/null | head -n 1 | cut -d : -f 1) || true
        if [ -z "$owner" ]; then
            echo "check_package: $name loads $library, which no installed package holds" >&2
            exit 1
        fi
        owners+=("$owner")
    done
    glibc=$(objdump -T "$program" | grep -o 'GLIBC_[0-9.]*' | sed 's/GLIBC_//' | sort -V | tail -n 1)
    highest_glibc=$(printf '%s\n' "$glibc" "$highest_glibc" | sort -V | tail -n 1)
done
needed=$(printf '%s\n' "${owners[@]}" | grep -v '^$' | sort -u | paste -sd ' ') || true
depends=$(dpkg-deb -f "$package" Depends)
named=$(printf '%s\n' "$depends" | tr ',' '\n' | sed 's/^ *//; s/ .*//' | grep -v '^$' | sort -u | paste -sd ' ') || true
if [ "$named" != "$needed" ]; then
    echo "check_package: Depends is '$depends', but the programs load libraries of: ${needed:-none}" >&2
    exit 1
fi
if [ "$needed" = libc6 ] && [ "$depends" != "libc6 (>= $highest_glibc)" ]; then
    echo "check_package: Depends is '$depends', but the programs ask for glibc $highest_glibc" >&2
    exit 1
fi
if [ "$static" = "$programs" ]; then
    echo "check_package: all $programs programs are linked statically; no Depends"
else
    echo "check_package: no program loads libstdc++ or libgcc_s; Depends: $depends"
fi
echo "check_package: $(basename "$package") passes lintian without an error or a warning"

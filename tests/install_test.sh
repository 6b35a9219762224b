#!/bin/sh
# Installs the build into a temporary prefix, then runs the installed programs on a fresh example board.
# Arguments: the cmake program, the build directory, the example board generator, the source directory.
set -eu
cmake_program=$1
build=$2
make_board=$3
source=$4

work=$(mktemp -d "${TMPDIR:-/tmp}/veldorin-install-XXXXXX")
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix

"$cmake_program" --install "$build" --prefix "$prefix" >"$work/install.log" 2>&1 || {
    echo "cmake --install failed:"
    cat "$work/install.log"
    exit 1
}
for file in bin/veldorin bin/veldorin-dump bin/veldorin-repair bin/veldorin-preview bin/veldorin-pack \
            share/man/man1/veldorin.1.gz share/man/man1/veldorin-dump.1.gz share/man/man1/veldorin-repair.1.gz \
            share/man/man1/veldorin-preview.1.gz share/man/man1/veldorin-pack.1.gz \
            share/doc/veldorin/EXAMPLE.SCR share/doc/veldorin/README.md \
            share/doc/veldorin/copyright share/doc/veldorin/changelog.gz; do
    if [ ! -f "$prefix/$file" ]; then
        echo "not installed: $file"
        exit 1
    fi
done
# The compressed manual pages hold the pages of the source tree, byte for byte.
for page in veldorin.1 veldorin-dump.1 veldorin-repair.1 veldorin-preview.1 veldorin-pack.1; do
    if ! gzip -dc "$prefix/share/man/man1/$page.gz" | cmp -s - "$source/man/$page"; then
        echo "installed share/man/man1/$page.gz is not man/$page compressed"
        exit 1
    fi
done
for program in veldorin veldorin-dump veldorin-repair veldorin-preview veldorin-pack; do
    if [ ! -x "$prefix/bin/$program" ]; then
        echo "not executable: bin/$program"
        exit 1
    fi
done

# The example script's FILE items write below EXPORT, which must exist.
board=$work/board
mkdir -p "$board/EXPORT"
"$make_board" "$board"
cp "$prefix/share/doc/veldorin/EXAMPLE.SCR" "$board/"
cd "$board"

# The preview first: the errorlevel the run will give, and nothing written.
board_state() { find . -exec ls -ld {} + | sort && find . -type f -exec cksum {} + | sort; }
board_state >"$work/before.txt"
level=0
"$prefix/bin/veldorin-preview" EXAMPLE.SCR >"$work/preview.log" || level=$?
if [ "$level" -ne 1 ] || ! board_state | cmp -s - "$work/before.txt"; then
    echo "installed veldorin-preview ended with status $level, expected 1, or changed the board:"
    cat "$work/preview.log"
    exit 1
fi

level=0
"$prefix/bin/veldorin" EXAMPLE.SCR >"$work/console.log" || level=$?
if [ "$level" -ne 1 ]; then
    echo "installed veldorin ended with errorlevel $level, expected 1:"
    cat "$work/console.log"
    exit 1
fi

status=0
"$prefix/bin/veldorin-dump" --check >"$work/check.log" || status=$?
if [ "$status" -ne 0 ]; then
    echo "installed veldorin-dump --check ended with status $status, expected 0:"
    cat "$work/check.log"
    exit 1
fi

version=$("$prefix/bin/veldorin-dump" --version)
if [ "$version" != "veldorin-dump (VELDORIN) 1.0" ]; then
    echo "installed veldorin-dump --version printed: $version"
    exit 1
fi
status=0
"$prefix/bin/veldorin-repair" >"$work/repair.log" || status=$?
if [ "$status" -ne 0 ]; then
    echo "installed veldorin-repair ended with status $status, expected 0:"
    cat "$work/repair.log"
    exit 1
fi
# The run deleted what it forwarded: the pack gives the space back, and
# then has nothing more to do.
for expected in 1 0; do
    status=0
    "$prefix/bin/veldorin-pack" >"$work/pack.log" || status=$?
    if [ "$status" -ne "$expected" ]; then
        echo "installed veldorin-pack ended with status $status, expected $expected:"
        cat "$work/pack.log"
        exit 1
    fi
done
status=0
"$prefix/bin/veldorin-dump" --check >"$work/check.log" || status=$?
if [ "$status" -ne 0 ]; then
    echo "installed veldorin-dump --check after the pack ended with status $status, expected 0:"
    cat "$work/check.log"
    exit 1
fi
echo "installed programs ran on the example board: preview and run errorlevel 1, base consistent, nothing to repair, packed"

#!/bin/sh
# Installs the build into a temporary prefix, then runs the installed programs on a fresh example board
# that the installed generator writes.
# Arguments: the cmake program, the build directory, the source directory.
# In a cross build the programs run through the emulator the test build
# names in VELDORIN_TEST_EMULATOR, its words split at spaces.
set -eu
cmake_program=$1
build=$2
source=$3
emulator=${VELDORIN_TEST_EMULATOR:-}
programs="veldorin veldorin-dump veldorin-repair veldorin-preview veldorin-pack veldorin-example-board"

work=$(mktemp -d "${TMPDIR:-/tmp}/veldorin-install-XXXXXX")
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix

"$cmake_program" --install "$build" --prefix "$prefix" >"$work/install.log" 2>&1 || {
    echo "cmake --install failed:"
    cat "$work/install.log"
    exit 1
}
for file in share/doc/veldorin/examples/EXAMPLE.SCR share/doc/veldorin/README.md \
            share/doc/veldorin/copyright share/doc/veldorin/changelog.gz \
            $(for program in $programs; do echo "bin/$program share/man/man1/$program.1.gz"; done); do
    if [ ! -f "$prefix/$file" ]; then
        echo "not installed: $file"
        exit 1
    fi
done
# The compressed manual pages hold the pages of the source tree, byte for byte.
for program in $programs; do
    if ! gzip -dc "$prefix/share/man/man1/$program.1.gz" | cmp -s - "$source/man/$program.1"; then
        echo "installed share/man/man1/$program.1.gz is not man/$program.1 compressed"
        exit 1
    fi
done
# Every installed program answers --help with its usage on standard output,
# and --version with its name and the version, then the copyright and the
# licence.
for program in $programs; do
    if [ ! -x "$prefix/bin/$program" ]; then
        echo "not executable: bin/$program"
        exit 1
    fi
    (cd "$work" && $emulator "$prefix/bin/$program" --help) >"$work/help.txt" 2>&1 || {
        echo "installed $program --help failed:"
        cat "$work/help.txt"
        exit 1
    }
    if [ "$(head -n 1 "$work/help.txt" | cut -d ' ' -f 1-2)" != "Usage: $program" ]; then
        echo "installed $program --help printed:"
        cat "$work/help.txt"
        exit 1
    fi
    (cd "$work" && $emulator "$prefix/bin/$program" --version) >"$work/version.txt"
    if [ "$(head -n 1 "$work/version.txt")" != "$program (VELDORIN) 1.0" ] ||
       [ "$(sed -n 2p "$work/version.txt")" != "Copyright (C) 2026 The VELDORIN authors" ] ||
       ! sed -n 3p "$work/version.txt" | grep -q '^License MIT: '; then
        echo "installed $program --version printed:"
        cat "$work/version.txt"
        exit 1
    fi
done
if [ -e "$work/--help" ]; then
    echo "an installed program made a file or directory called --help"
    exit 1
fi

# The board, its script and the EXPORT directory its FILE items write below,
# from the installed generator; the script is the one of the documentation.
board=$work/board
$emulator "$prefix/bin/veldorin-example-board" "$board"
if ! cmp -s "$board/EXAMPLE.SCR" "$prefix/share/doc/veldorin/examples/EXAMPLE.SCR"; then
    echo "the example board's EXAMPLE.SCR is not the one in share/doc/veldorin/examples"
    exit 1
fi
cd "$board"

# The preview first: the errorlevel the run will give, and nothing written.
board_state() { find . -exec ls -ld {} + | sort && find . -type f -exec cksum {} + | sort; }
board_state >"$work/before.txt"
level=0
$emulator "$prefix/bin/veldorin-preview" EXAMPLE.SCR >"$work/preview.log" || level=$?
if [ "$level" -ne 1 ] || ! board_state | cmp -s - "$work/before.txt"; then
    echo "installed veldorin-preview ended with status $level, expected 1, or changed the board:"
    cat "$work/preview.log"
    exit 1
fi

level=0
$emulator "$prefix/bin/veldorin" EXAMPLE.SCR >"$work/console.log" || level=$?
if [ "$level" -ne 1 ]; then
    echo "installed veldorin ended with errorlevel $level, expected 1:"
    cat "$work/console.log"
    exit 1
fi

status=0
$emulator "$prefix/bin/veldorin-dump" --check >"$work/check.log" || status=$?
if [ "$status" -ne 0 ]; then
    echo "installed veldorin-dump --check ended with status $status, expected 0:"
    cat "$work/check.log"
    exit 1
fi

status=0
$emulator "$prefix/bin/veldorin-repair" >"$work/repair.log" || status=$?
if [ "$status" -ne 0 ]; then
    echo "installed veldorin-repair ended with status $status, expected 0:"
    cat "$work/repair.log"
    exit 1
fi
# The run deleted what it forwarded: the pack gives the space back, and
# then has nothing more to do.
for expected in 1 0; do
    status=0
    $emulator "$prefix/bin/veldorin-pack" >"$work/pack.log" || status=$?
    if [ "$status" -ne "$expected" ]; then
        echo "installed veldorin-pack ended with status $status, expected $expected:"
        cat "$work/pack.log"
        exit 1
    fi
done
status=0
$emulator "$prefix/bin/veldorin-dump" --check >"$work/check.log" || status=$?
if [ "$status" -ne 0 ]; then
    echo "installed veldorin-dump --check after the pack ended with status $status, expected 0:"
    cat "$work/check.log"
    exit 1
fi
echo "installed programs ran on the example board: preview and run errorlevel 1, base consistent, nothing to repair, packed"

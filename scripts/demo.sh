#!/usr/bin/env bash
# Runs VELDORIN on the bundled example board: builds the program, writes a
# fresh board into example/run/, runs example/EXAMPLE.SCR there and shows the
# console log, the ASCII export files and the errorlevel.
set -euo pipefail
cd "$(dirname "$0")/.."

# The demo builds no tests, so it needs no GoogleTest.
need=()
command -v cmake >/dev/null || need+=(cmake)
command -v ninja >/dev/null || need+=(ninja-build)
command -v g++ >/dev/null || need+=(g++)
if [ ${#need[@]} -gt 0 ]; then
    if [ "$(id -u)" -ne 0 ]; then
        echo "demo.sh: please install first: ${need[*]}" >&2
        exit 1
    fi
    echo "demo.sh: installing ${need[*]} with apt-get" >&2
    apt-get update
    apt-get install -y --no-install-recommends "${need[@]}"
fi

# Only the program and the board generator.
cmake -S . -B build -G Ninja -DVELDORIN_TESTS=OFF
cmake --build build --target veldorin veldorin-example-board

# The board, example/EXAMPLE.SCR beside it and the EXPORT directory its FILE
# items write into.
run=example/run
rm -rf "$run"
build/veldorin-example-board "$run"

echo
echo "=== Board directory $run"
ls -l "$run"
echo
echo "=== veldorin EXAMPLE.SCR"
set +e
(cd "$run" && ../../build/veldorin EXAMPLE.SCR) | tee "$run/CONSOLE.LOG"
level=${PIPESTATUS[0]}
set -e

# The export files have CR LF line ends; they are shown with plain ones.
for file in "$run"/EXPORT/*; do
    echo
    echo "=== ASCII export $file"
    tr -d '\r' <"$file"
done

echo
echo "=== Errorlevel: $level"
case $level in
    0) echo "(nothing forwarded)" ;;
    1) echo "(at least one message forwarded)" ;;
    *) echo "(the run failed)"; exit "$level" ;;
esac

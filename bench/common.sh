# What the benchmark scripts share, sourced by each at its start with its
# arguments: the strict shell, the tree as the working directory, the number
# of runs (BENCH_SMALL=1: one), the build directory and the timing helpers.
set -uo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
export LC_ALL=C
runs="${1:-7}"
small=
if [ "${BENCH_SMALL:-0}" = 1 ]; then
    runs=1
    small=small
fi
build="${BUILD_DIR:-build}"

# Configures the build directory for timing and builds the given targets.
build_targets() {
    cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null || exit 1
    cmake --build "$build" --target "$@" >/dev/null || exit 1
}

absolute() { case "$1" in /*) echo "$1" ;; *) echo "$(pwd)/$1" ;; esac; }

# The clock in microseconds into variable $1, without a process or a
# subshell that both timings would pay for.
stamp() { local t=$EPOCHREALTIME; printf -v "$1" '%s' "$((10#${t//[!0-9]/}))"; }

median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

# A fresh copy of the master board, with everything the copy wrote on disk:
# otherwise the first fsync of the timed run would pay for the copy.
fresh_copy() {
    rm -rf "$2"
    cp -r "$1" "$2" && sync -f "$2"
}

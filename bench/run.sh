#!/usr/bin/env bash
# Times veldorin on the three benchmark boards against the I/O floor of each.
# Usage: bench/run.sh [RUNS]   (BENCH_SMALL=1: boards a tenth the size, one
# run each, as a smoke test)
set -uo pipefail
cd "$(dirname "$0")/.."
runs="${1:-7}"
build="${BUILD_DIR:-build}"
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null || exit 1
cmake --build "$build" --target veldorin make_bench_board >/dev/null || exit 1

# VELDORIN_BIN times another build of the program on the same boards.
program="${VELDORIN_BIN:-$(pwd)/$build/veldorin}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

now_ns() { date +%s%N; }

median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

bytes_of() { du -cb "$1"/* | tail -1 | cut -f1; }

printf '%-12s %10s %10s %7s %9s %9s\n' board veldorin floor ratio peak_KiB syscalls
for kind in forward-all scan-heavy typical; do
    if [ "${BENCH_SMALL:-0}" = 1 ]; then
        runs=1
        "$build/make_bench_board" "$kind" "$work/$kind.master" small >/dev/null || exit 1
    else
        "$build/make_bench_board" "$kind" "$work/$kind.master" >/dev/null || exit 1
    fi
    before=$(bytes_of "$work/$kind.master")
    program_times=()
    floor_times=()
    peak=0
    for ((r = 0; r < runs; r++)); do
        rm -rf "$work/run"
        cp -r "$work/$kind.master" "$work/run"
        start=$(now_ns)
        (cd "$work/run" && "$program" BENCH.SCR >/dev/null)
        status=$?
        program_times+=($(( ($(now_ns) - start) / 1000 )))
        expected=1
        if [ "$kind" = scan-heavy ]; then expected=0; fi
        if [ "$status" != "$expected" ]; then
            echo "bench: veldorin ended with $status on $kind, expected $expected" >&2
            exit 1
        fi
        appended=$(( $(bytes_of "$work/run") - before ))
        if (( appended < 0 )); then appended=0; fi

        # The floor: every input byte read once, every appended byte written once.
        rm -rf "$work/floor"
        cp -r "$work/$kind.master" "$work/floor"
        start=$(now_ns)
        (cd "$work/floor" && cat ./* >/dev/null && head -c "$appended" /dev/zero >appended.out)
        floor_times+=($(( ($(now_ns) - start) / 1000 )))
    done
    rm -rf "$work/run"
    cp -r "$work/$kind.master" "$work/run"
    peak=-
    if [ -x /usr/bin/time ]; then
        peak=$(cd "$work/run" && /usr/bin/time -f %M "$program" BENCH.SCR 2>&1 >/dev/null | tail -1)
    fi
    calls=-
    if command -v strace >/dev/null; then
        rm -rf "$work/run"
        cp -r "$work/$kind.master" "$work/run"
        calls=$(cd "$work/run" && strace -c -o "$work/strace.txt" "$program" BENCH.SCR >/dev/null 2>&1;
                awk '/ total$/ { print $4 }' "$work/strace.txt" | tail -1) || calls=-
    fi
    p=$(printf '%s\n' "${program_times[@]}" | median)
    f=$(printf '%s\n' "${floor_times[@]}" | median)
    ratio=$(awk -v p="$p" -v f="$f" 'BEGIN { printf "%.2f", (f > 0 ? p / f : 0) }')
    printf '%-12s %8sus %8sus %7s %9s %9s\n' "$kind" "$p" "$f" "$ratio" "$peak" "${calls:--}"
done

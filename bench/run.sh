#!/usr/bin/env bash
# Times veldorin on the benchmark boards against the I/O floor of each, and
# veldorin-preview on the same boards against the run; then bench/pack.sh
# times veldorin-pack.
# Usage: bench/run.sh [RUNS]   (default 7 runs each, medians)
#   BENCH_SMALL=1   boards a tenth the size, one run each, as a smoke test
#   BENCH_DIR=DIR   where the boards are written (default: the build
#                   directory); BENCH_DIR=/dev/shm times them on tmpfs
#   VELDORIN_BIN    another build of the program to time on the same boards
#   PREVIEW_BIN     another build of veldorin-preview
#   BUILD_DIR       the build directory (default build)
#   BENCH_VERBOSE=1 also shows on standard error what each floor reads and writes
set -uo pipefail
cd "$(dirname "$0")/.."
export LC_ALL=C
runs="${1:-7}"
small=
if [ "${BENCH_SMALL:-0}" = 1 ]; then
    runs=1
    small=small
fi
build="${BUILD_DIR:-build}"
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null || exit 1
cmake --build "$build" --target veldorin veldorin-preview make_bench_board >/dev/null || exit 1

program="${VELDORIN_BIN:-$build/veldorin}"
case "$program" in /*) ;; *) program="$(pwd)/$program" ;; esac
preview="${PREVIEW_BIN:-$build/veldorin-preview}"
case "$preview" in /*) ;; *) preview="$(pwd)/$preview" ;; esac
# Below the build directory by default, so on the disk that holds the tree
# even where /tmp is tmpfs.
work="$(mktemp -d "${BENCH_DIR:-$build}/veldorin-bench.XXXXXX")" && work="$(cd "$work" && pwd)" || exit 1
trap 'rm -rf "$work"' EXIT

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

expected_status() {
    case "$1" in
        forward-all | typical | file-items | comments) echo 1 ;;
        *) echo 0 ;;
    esac
}

# Fills `written` with the files (relative paths) that the run in $work/run
# changed or created, and `bytes` with the bytes it wrote at the least: what
# each file grew by, or its size when new, plus the bytes changed in place.
compare_with_master() {
    local master="$1" line path grown changed
    written=()
    bytes=0
    while IFS= read -r line; do
        case "$line" in
            "Files $master/"*" differ")
                path="${line#"Files $master/"}"
                path="${path%% and *}"
                grown=$(( $(stat -c %s "$work/run/$path") - $(stat -c %s "$master/$path") ))
                (( grown < 0 )) && grown=0
                changed=$(cmp -l "$master/$path" "$work/run/$path" 2>/dev/null | wc -l)
                bytes=$(( bytes + grown + changed ))
                written+=("$path")
                ;;
            "Only in $work/run"*)
                path="${line#"Only in $work/run"}"
                path="${path#/}"
                path="${path/: //}"
                path="${path#/}"
                while IFS= read -r -d '' found; do
                    written+=("${found#"$work/run/"}")
                    bytes=$(( bytes + $(stat -c %s "$found") ))
                done < <(find "$work/run/$path" -type f -print0)
                ;;
        esac
    done < <(diff -rq "$master" "$work/run")
}

# The floor: what any program must pay that reads its input once, writes its
# output once and syncs what it wrote. It reads every file of the board
# directory (the base, CONFIG.BBS and the script), reads once each directory
# where a FILE item has to be looked up regardless of case, writes `bytes`
# bytes into one output file, and fsyncs that file and every file the run
# wrote, each with one byte changed so that its fsync has work to do.
floor() {
    cd "$work/floor" || return 1
    cat -- "${inputs[@]}" >/dev/null || return 1
    local directory file
    for directory in "${listed[@]}"; do
        # A pattern that matches nothing: the shell reads the directory
        # through and starts no process.
        : "$directory"/?veldorin-floor-no-such-entry*
    done
    if (( ${#written[@]} > 0 )); then
        head -c "$bytes" /dev/zero >appended.out || return 1
        for file in "${written[@]}"; do
            printf x 1<>"$file" || return 1
        done
        sync -- appended.out "${written[@]}" || return 1
    fi
}

# The directories of the script's FILE items whose files do not exist under
# their exact names: there the program has to search the directory.
case_searched_directories() {
    local master="$1" path directory
    grep -E '^[[:space:]]*NAME' "$master/BENCH.SCR" | grep -oE 'FILE [^ ,;]+' | cut -c6- | tr '\\' '/' |
        while IFS= read -r path; do
            path="${path#[A-Za-z]:}"
            [ -e "$master/$path" ] && continue
            directory="${path%/*}"
            [ "$directory" = "$path" ] && directory=.
            echo "$directory"
        done | sort -u
}

declare -A time_of floor_of
failed=0

# bench_board ROW KIND [half|double] [SMALLER_ROW]: one row of the table;
# with SMALLER_ROW, also the times against that row's, which should be flat.
bench_board() {
    local row="$1" kind="$2" size="${3:-}" smaller="${4:-}"
    local master="$work/master"
    rm -rf "$master"
    "$build/make_bench_board" "$kind" "$master" $small $size >/dev/null || exit 1
    local expected
    expected=$(expected_status "$kind")
    inputs=()
    local file
    while IFS= read -r file; do inputs+=("./$file"); done < <(find "$master" -maxdepth 1 -type f -printf '%f\n' | sort)
    listed=()
    while IFS= read -r file; do listed+=("$file"); done < <(case_searched_directories "$master")

    local program_times=() floor_times=() preview_times=() r start end status
    for ((r = 0; r < runs; r++)); do
        fresh_copy "$master" "$work/run" || exit 1
        stamp start
        (cd "$work/run" && exec "$program" BENCH.SCR >/dev/null)
        status=$?
        stamp end
        program_times+=($(( end - start )))
        if [ "$status" != "$expected" ]; then
            echo "bench: veldorin ended with $status on $row, expected $expected" >&2
            failed=1
            return
        fi
        compare_with_master "$master"
        if [ "${BENCH_VERBOSE:-0}" = 1 ] && (( r == 0 )); then
            echo "$row floor: reads ${inputs[*]}; lists ${listed[*]:-nothing};" \
                 "writes $bytes bytes; syncs ${#written[@]} files: ${written[*]:0:12}" >&2
        fi

        fresh_copy "$master" "$work/floor" || exit 1
        stamp start
        (floor)
        status=$?
        stamp end
        floor_times+=($(( end - start )))
        if [ "$status" != 0 ]; then
            echo "bench: the floor failed on $row" >&2
            exit 1
        fi

        # The preview on a fresh copy as well, so that it meets the files as
        # the run met them; it must give the run's errorlevel and write nothing.
        fresh_copy "$master" "$work/preview" || exit 1
        stamp start
        (cd "$work/preview" && exec "$preview" BENCH.SCR >/dev/null)
        status=$?
        stamp end
        preview_times+=($(( end - start )))
        if [ "$status" != "$expected" ] || ! diff -rq "$master" "$work/preview" >/dev/null; then
            echo "bench: veldorin-preview ended with $status on $row (expected $expected) or changed the board" >&2
            failed=1
            return
        fi
    done

    local peak=- calls=-
    if [ -x /usr/bin/time ]; then
        fresh_copy "$master" "$work/run" || exit 1
        peak=$(cd "$work/run" && /usr/bin/time -f %M "$program" BENCH.SCR 2>&1 >/dev/null | tail -1)
    fi
    if command -v strace >/dev/null; then
        fresh_copy "$master" "$work/run" || exit 1
        calls=$(cd "$work/run" && strace -c -o "$work/strace.txt" "$program" BENCH.SCR >/dev/null 2>&1;
                awk '/ total$/ { print $4 }' "$work/strace.txt" | tail -1)
        calls="${calls:--}"
    fi
    local p f v ratio preview_ratio doubled=- doubled_floor=-
    p=$(printf '%s\n' "${program_times[@]}" | median)
    f=$(printf '%s\n' "${floor_times[@]}" | median)
    v=$(printf '%s\n' "${preview_times[@]}" | median)
    preview_ratio=$(awk -v v="$v" -v p="$p" 'BEGIN { printf "%.2f", (p > 0 ? v / p : 0) }')
    time_of[$row]=$p
    floor_of[$row]=$f
    ratio=$(awk -v p="$p" -v f="$f" 'BEGIN { printf "%.2f", (f > 0 ? p / f : 0) }')
    if [ -n "$smaller" ] && [ -n "${time_of[$smaller]:-}" ]; then
        doubled=$(awk -v a="$p" -v b="${time_of[$smaller]}" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }')
        doubled_floor=$(awk -v a="$f" -v b="${floor_of[$smaller]}" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }')
    fi
    printf '%-14s %8sus %8sus %6s %9s %9s %6s %8s %8sus %6s\n' "$row" "$p" "$f" "$ratio" "$peak" "$calls" "$doubled" \
        "$doubled_floor" "$v" "$preview_ratio"
    rm -rf "$master" "$work/run" "$work/floor" "$work/preview"
}

echo "boards in $work ($(stat -f -c %T "$work")), $runs run(s) each, medians"
printf '%-14s %10s %10s %6s %9s %9s %6s %8s %10s %6s\n' board veldorin floor ratio peak_KiB syscalls x2 floor_x2 \
    preview pv/run
bench_board forward-all forward-all
bench_board scan-heavy scan-heavy
bench_board typical typical
# Each case below also doubled in the size it is about; the 200 board
# entries are the table limit, so those boards are compared with half.
bench_board file-items file-items
bench_board file-items*2 file-items double file-items
bench_board groups-miss/2 groups-miss half
bench_board groups-miss groups-miss "" groups-miss/2
bench_board kept-again/2 kept-again half
bench_board kept-again kept-again "" kept-again/2
bench_board comments comments
bench_board comments*2 comments double comments
# veldorin-pack on a board most of whose mail is deleted, against its own floor.
echo
bench/pack.sh "$runs" || failed=1
exit "$failed"

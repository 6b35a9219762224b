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
#   TOOLS_DIR       the directory of the veldorin-dump and veldorin-repair to
#                   time (default: the build directory)
#   BUILD_DIR       the build directory (default build)
#   BENCH_VERBOSE=1 also shows on standard error what each floor reads and writes
source "$(dirname "$0")/common.sh"
build_targets veldorin veldorin-dump veldorin-repair veldorin-preview make_bench_board step_watch

program="$(absolute "${VELDORIN_BIN:-$build/veldorin}")"
tools="$(absolute "${TOOLS_DIR:-$build}")"
preview="$(absolute "${PREVIEW_BIN:-$build/veldorin-preview}")"
# Below the build directory by default, so on the disk that holds the tree
# even where /tmp is tmpfs.
work="$(mktemp -d "${BENCH_DIR:-$build}/veldorin-bench.XXXXXX")" && work="$(cd "$work" && pwd)" || exit 1
trap 'rm -rf "$work"' EXIT

expected_status() {
    case "$1" in
        forward-all | typical | file-items | comments | largest-file | long-comment) echo 1 ;;
        # Beside its own text, a 65,000-block message leaves no room for
        # another as long; the small boards' tenth of it does.
        largest-node | largest-board) if [ -n "$small" ]; then echo 1; else echo 3; fi ;;
        *) echo 0 ;;
    esac
}

# The program a row times, in the board directory, its console thrown away:
# veldorin on the script unless `tool` names one of the base tools.
tool=veldorin
tool_command() {
    case "$tool" in
        veldorin) command=("$program" BENCH.SCR) ;;
        dump-check) command=("$tools/veldorin-dump" --check) ;;
        dump-list) command=("$tools/veldorin-dump") ;;
        repair) command=("$tools/veldorin-repair") ;;
        repair-dry) command=("$tools/veldorin-repair" --dry-run) ;;
    esac
}
run_tool() { exec "${command[@]}"; }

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
# wrote, each with one byte changed so that its fsync has work to do. A row
# whose console is part of its work (console_bytes > 0) also writes as many
# bytes where the program's console went.
floor() {
    cd "$work/floor" || return 1
    cat -- "${inputs[@]}" >/dev/null || return 1
    if (( console_bytes > 0 )); then
        head -c "$console_bytes" /dev/zero >/dev/null || return 1
    fi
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
# Whether a row's floor writes the console output too (a row that names
# every message it passes over), and the base tools' exit status expected.
with_console=0
tool_status=

# bench_board ROW KIND [half|double] [SMALLER_ROW]: one row of the table;
# with SMALLER_ROW, also the times against that row's, which should be flat.
bench_board() {
    local row="$1" kind="$2" size="${3:-}" smaller="${4:-}"
    local master="$work/master"
    rm -rf "$master"
    "$build/make_bench_board" "$kind" "$master" $small $size >/dev/null || exit 1
    local expected
    expected=$(expected_status "$kind")
    [ "$tool" != veldorin ] && expected="$tool_status"
    local command
    tool_command
    console_bytes=0
    if [ "$with_console" = 1 ]; then
        fresh_copy "$master" "$work/run" || exit 1
        console_bytes=$(cd "$work/run" && (run_tool) | wc -c)
    fi
    inputs=()
    local file
    while IFS= read -r file; do inputs+=("./$file"); done < <(find "$master" -maxdepth 1 -type f -printf '%f\n' | sort)
    listed=()
    while IFS= read -r file; do listed+=("$file"); done < <(case_searched_directories "$master")

    local program_times=() floor_times=() preview_times=() r start end status
    for ((r = 0; r < runs; r++)); do
        fresh_copy "$master" "$work/run" || exit 1
        stamp start
        (cd "$work/run" && run_tool >/dev/null 2>&1)
        status=$?
        stamp end
        program_times+=($(( end - start )))
        if [ "$status" != "$expected" ]; then
            echo "bench: $tool ended with $status on $row, expected $expected" >&2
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

        # The preview of a forwarding run on a fresh copy as well, so that it
        # meets the files as the run met them; it must give the run's
        # errorlevel and write nothing.
        [ "$tool" = veldorin ] || continue
        fresh_copy "$master" "$work/preview" || exit 1
        stamp start
        (cd "$work/preview" && exec "$preview" BENCH.SCR >/dev/null 2>&1)
        status=$?
        stamp end
        preview_times+=($(( end - start )))
        if [ "$status" != "$expected" ] || ! diff -rq "$master" "$work/preview" >/dev/null; then
            echo "bench: veldorin-preview ended with $status on $row (expected $expected) or changed the board" >&2
            failed=1
            return
        fi
    done

    local peak=- calls=- journal=
    if [ -x /usr/bin/time ]; then
        fresh_copy "$master" "$work/run" || exit 1
        peak=$(cd "$work/run" && /usr/bin/time -f %M "${command[@]}" 2>&1 >/dev/null | tail -1)
    fi
    if command -v strace >/dev/null; then
        fresh_copy "$master" "$work/run" || exit 1
        calls=$(cd "$work/run" && strace -c -o "$work/strace.txt" "${command[@]}" >/dev/null 2>&1;
                awk '/ total$/ { print $4 }' "$work/strace.txt" | tail -1)
        calls="${calls:--}"
        if [ "$tool" = repair ]; then
            # What the repair wrote into its journal, against the base files.
            fresh_copy "$master" "$work/run" || exit 1
            local base_bytes journal_bytes
            base_bytes=$(cat "$master"/MSG*.BBS | wc -c)
            journal_bytes=$(cd "$work/run" && strace -e trace=write,pwrite64 -y -o "$work/strace.txt" "$tools/veldorin-repair" >/dev/null 2>&1;
                            grep 'VELDORIN.JNL>' "$work/strace.txt" | awk -F'= ' '{ s += $NF } END { printf "%d", s }')
            journal=" journal $((journal_bytes / 1024)) KiB, base files $((base_bytes / 1024)) KiB"
        fi
    fi
    local p f ratio doubled=- doubled_floor=- previewed=
    p=$(printf '%s\n' "${program_times[@]}" | median)
    f=$(printf '%s\n' "${floor_times[@]}" | median)
    if [ "${#preview_times[@]}" -gt 0 ]; then
        local v
        v=$(printf '%s\n' "${preview_times[@]}" | median)
        previewed=$(awk -v v="$v" -v p="$p" 'BEGIN { printf " %8sus %6.2f", v, (p > 0 ? v / p : 0) }')
    fi
    time_of[$row]=$p
    floor_of[$row]=$f
    ratio=$(awk -v p="$p" -v f="$f" 'BEGIN { printf "%.2f", (f > 0 ? p / f : 0) }')
    if [ -n "$smaller" ] && [ -n "${time_of[$smaller]:-}" ]; then
        doubled=$(awk -v a="$p" -v b="${time_of[$smaller]}" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }')
        doubled_floor=$(awk -v a="$f" -v b="${floor_of[$smaller]}" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }')
    fi
    printf '%-14s %8sus %8sus %6s %9s %9s %6s %8s%s%s\n' "$row" "$p" "$f" "$ratio" "$peak" "$calls" "$doubled" \
        "$doubled_floor" "$previewed" "$journal"
    rm -rf "$master" "$work/run" "$work/floor" "$work/preview"
}

# out_of_step KIND: how much of a run on the board the three record files
# hold different numbers of records, as a program that opens the base
# without the lock sees them (build/step_watch), over RUNS runs on fresh
# copies: the median share of the run, the median of each run's longest
# stretch and the longest of all.
out_of_step() {
    local kind="$1" master="$work/master" expected r status shares=() longest=()
    rm -rf "$master"
    "$build/make_bench_board" "$kind" "$master" $small >/dev/null || exit 1
    expected=$(expected_status "$kind")
    for ((r = 0; r < runs; r++)); do
        fresh_copy "$master" "$work/run" || exit 1
        "$build/step_watch" "$work/step.txt" "$work/run" "$program" BENCH.SCR >/dev/null 2>&1
        status=$?
        if [ "$status" != "$expected" ]; then
            echo "bench: veldorin ended with $status on $kind under step_watch, expected $expected" >&2
            failed=1
            return
        fi
        read -r share stretch _ <"$work/step.txt"
        shares+=("$share")
        longest+=("$stretch")
    done
    printf '%-14s out of step %s %% of the run, longest stretch %s ms (median), %s ms at most\n' "$kind" \
        "$(printf '%s\n' "${shares[@]}" | median)" "$(printf '%s\n' "${longest[@]}" | median)" \
        "$(printf '%s\n' "${longest[@]}" | sort -n | tail -n 1)"
    rm -rf "$master" "$work/run" "$work/step.txt"
}

echo "boards in $work ($(stat -f -c %T "$work")), $runs run(s) each, medians"
printf '%-14s %10s %10s %6s %9s %9s %6s %8s %10s %6s\n' board veldorin floor ratio peak_KiB syscalls x2 floor_x2 \
    preview pv/run
bench_board forward-all forward-all
out_of_step forward-all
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
bench_board long-comment/2 long-comment half
bench_board long-comment long-comment "" long-comment/2
bench_board long-comment*2 long-comment double long-comment
# The largest text a base can hold, in each way: the netmail and the copy
# find no room beside it (errorlevel 3), the ASCII export takes it.
bench_board largest-node largest-node
bench_board largest-board largest-board
bench_board largest-file/2 largest-file half
bench_board largest-file largest-file "" largest-file/2
with_console=1
bench_board no-way-fits/2 no-way-fits half
bench_board no-way-fits no-way-fits "" no-way-fits/2
with_console=0

# The base tools on a consistent base and on one whose MSGHDR.BBS ends in
# zero-filled records, as a crash leaves it.
tool=dump-check tool_status=0
bench_board check/2 consistent half
bench_board check consistent "" check/2
bench_board check*2 consistent double check
tool=dump-list with_console=1
bench_board listing consistent
with_console=0
tool=repair-dry
bench_board dry-run consistent
tool=repair tool_status=1
bench_board zero-tail/2 zero-tail half
bench_board zero-tail zero-tail "" zero-tail/2
bench_board zero-tail*2 zero-tail double zero-tail
tool=veldorin

# Start-up: veldorin with no argument against a C program that does nothing,
# each started the same number of times in a row.
if command -v cc >/dev/null; then
    printf 'int main(void) { return 0; }\n' >"$work/nothing.c"
    if cc -O2 -o "$work/nothing" "$work/nothing.c"; then
        starts=200
        [ -n "$small" ] && starts=20
        start_times=() nothing_times=()
        for ((r = 0; r < runs; r++)); do
            stamp start
            for ((i = 0; i < starts; i++)); do "$program" >/dev/null 2>&1; done
            stamp end
            start_times+=($(( (end - start) / starts )))
            stamp start
            for ((i = 0; i < starts; i++)); do "$work/nothing" >/dev/null 2>&1; done
            stamp end
            nothing_times+=($(( (end - start) / starts )))
        done
        p=$(printf '%s\n' "${start_times[@]}" | median)
        f=$(printf '%s\n' "${nothing_times[@]}" | median)
        printf '%-14s %8sus %8sus %6s\n' no-argument "$p" "$f" "$(awk -v p="$p" -v f="$f" 'BEGIN { printf "%.2f", (f > 0 ? p / f : 0) }')"
    fi
fi

# veldorin-pack on a board most of whose mail is deleted, against its own floor.
echo
bench/pack.sh "$runs" || failed=1
exit "$failed"

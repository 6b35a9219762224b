#!/usr/bin/env bash
# Times veldorin-pack on a full board most of whose mail is deleted, with and
# without --renumber, against the I/O floor of a pack: reading the five base
# files, writing them as packed, and syncing them.
# Usage: bench/pack.sh [RUNS]   (default 7 runs each, medians)
#   BENCH_SMALL=1   a board a tenth the size, one run each, as a smoke test
#   BENCH_DIR=DIR   where the board is written (default: the build directory)
#   PACK_BIN        another build of veldorin-pack to time on the same board
#   BUILD_DIR       the build directory (default build)
source "$(dirname "$0")/common.sh"
build_targets veldorin-pack veldorin-dump make_bench_board

pack="$(absolute "${PACK_BIN:-$build/veldorin-pack}")"
dump="$(absolute "$build/veldorin-dump")"
work="$(mktemp -d "${BENCH_DIR:-$build}/veldorin-pack-bench.XXXXXX")" && work="$(cd "$work" && pwd)" || exit 1
trap 'rm -rf "$work"' EXIT

base_files=(MSGINFO.BBS MSGIDX.BBS MSGHDR.BBS MSGTOIDX.BBS MSGTXT.BBS)

# The floor on a fresh copy of the master: the five files read, each
# rewritten in place with as many bytes as the pack leaves in it (sizes in
# $packed_sizes), cut to that size, and all five synced.
floor() {
    cd "$work/floor" || return 1
    cat -- "${base_files[@]}" >/dev/null || return 1
    local i
    for i in "${!base_files[@]}"; do
        head -c "${packed_sizes[$i]}" /dev/zero | dd of="${base_files[$i]}" conv=notrunc status=none || return 1
        truncate -s "${packed_sizes[$i]}" "${base_files[$i]}" || return 1
    done
    sync -- "${base_files[@]}"
}

master="$work/master"
"$build/make_bench_board" deleted-many "$master" $small >/dev/null || exit 1
failed=0
echo "board in $work ($(stat -f -c %T "$work")), $runs run(s) each, medians"
printf '%-22s %10s %10s %6s %9s %10s %10s\n' board pack floor ratio peak_KiB base_KiB msgtxt_KiB
for option in "" --renumber; do
    pack_times=() floor_times=()
    for ((r = 0; r < runs; r++)); do
        fresh_copy "$master" "$work/run" || exit 1
        stamp start
        (cd "$work/run" && exec "$pack" $option >/dev/null)
        status=$?
        stamp end
        pack_times+=($(( end - start )))
        if [ "$status" != 1 ] || ! "$dump" --check "$work/run" >/dev/null; then
            echo "bench: veldorin-pack $option ended with $status (expected 1) or left the base out of step" >&2
            failed=1
            break
        fi
        packed_sizes=()
        for file in "${base_files[@]}"; do packed_sizes+=("$(stat -c %s "$work/run/$file")"); done

        fresh_copy "$master" "$work/floor" || exit 1
        stamp start
        (floor)
        status=$?
        stamp end
        floor_times+=($(( end - start )))
        [ "$status" = 0 ] || { echo "bench: the floor failed" >&2; exit 1; }
    done
    peak=-
    if [ -x /usr/bin/time ]; then
        fresh_copy "$master" "$work/run" || exit 1
        peak=$(cd "$work/run" && /usr/bin/time -f %M "$pack" $option 2>&1 >/dev/null | tail -1)
    fi
    p=$(printf '%s\n' "${pack_times[@]}" | median)
    f=$(printf '%s\n' "${floor_times[@]}" | median)
    ratio=$(awk -v p="$p" -v f="$f" 'BEGIN { printf "%.2f", (f > 0 ? p / f : 0) }')
    base_kib=$(cat "${base_files[@]/#/$master/}" | wc -c | awk '{ print int($1 / 1024) }')
    text_kib=$(( $(stat -c %s "$master/MSGTXT.BBS") / 1024 ))
    printf '%-22s %8sus %8sus %6s %9s %10s %10s\n' "deleted-many${option:+ $option}" "$p" "$f" "$ratio" "$peak" \
        "$base_kib" "$text_kib"
done
exit "$failed"

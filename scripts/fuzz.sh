#!/usr/bin/env bash
# Builds the libFuzzer targets with clang++ (build-fuzz/, VELDORIN_FUZZ=ON) and
# runs each for SECONDS seconds (default 30), both at once, on a copy of its
# committed corpus in fuzz/corpus/, so the committed corpus never grows here.
# Prints libFuzzer's final figures per target; exits non-zero when a target
# crashed, leaked or tripped a sanitizer, leaving the reproducer under
# build-fuzz/fuzz-run/TARGET/artifacts/.
#
#   scripts/fuzz.sh [SECONDS]
set -euo pipefail
cd "$(dirname "$0")/.."
root="$(pwd)"

seconds="${1:-30}"
if ! [[ "$seconds" =~ ^[1-9][0-9]*$ ]]; then
    echo "usage: $0 [SECONDS]" >&2
    exit 2
fi
build="${FUZZ_BUILD_DIR:-build-fuzz}"

if ! command -v clang++ >/dev/null; then
    echo "fuzz: clang++ is missing (Debian: apt-get install clang libclang-rt-14-dev)" >&2
    exit 1
fi

cmake -S . -B "$build" -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DVELDORIN_FUZZ=ON -DVELDORIN_TESTS=OFF
cmake --build "$build" -j "$(nproc)" --target script_reader_fuzzer whole_run_fuzzer make_fuzz_seeds

# The targets' private directories go under one of ours, which goes at the
# end with whatever a crashed process left there.
shm=/dev/shm
[ -w "$shm" ] || shm="${TMPDIR:-/tmp}"
VELDORIN_FUZZ_TMPDIR="$(mktemp -d "$shm/veldorin-fuzz.XXXXXX")"
export VELDORIN_FUZZ_TMPDIR
fresh="$(mktemp -d)"
trap 'rm -rf "$fresh" "$VELDORIN_FUZZ_TMPDIR"' EXIT

# The committed seeds are the generator's output; say so when they drifted apart.
"$build/fuzz/make_fuzz_seeds" "$fresh/script_reader" "$fresh/whole_run"
for corpus in script_reader whole_run; do
    if ! diff -rq "$fresh/$corpus" "fuzz/corpus/$corpus" >/dev/null; then
        echo "fuzz: WARNING: fuzz/corpus/$corpus differs from what make_fuzz_seeds writes now;" \
             "regenerate it and commit the result" >&2
    fi
done

export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1}"

# target  max_len: a script with its CONFIG.BBS; a base of up to five files.
targets=(script_reader:8192 whole_run:65536)
runs="$root/$build/fuzz-run"
rm -rf "$runs"
pids=()
for entry in "${targets[@]}"; do
    target="${entry%%:*}"
    max_len="${entry##*:}"
    work="$runs/$target"
    mkdir -p "$work/artifacts"
    cp -r "fuzz/corpus/$target" "$work/corpus"
    "$root/$build/fuzz/${target}_fuzzer" "$work/corpus" \
        -max_total_time="$seconds" -max_len="$max_len" -timeout=25 -rss_limit_mb=2048 \
        -print_final_stats=1 -artifact_prefix="$work/artifacts/" >"$work/log" 2>&1 &
    pids+=($!)
done

failed=0
passed=0
for i in "${!targets[@]}"; do
    target="${targets[$i]%%:*}"
    work="$runs/$target"
    status=0
    wait "${pids[$i]}" || status=$?
    echo
    echo "=== ${target}_fuzzer, ${seconds} s: exit status $status"
    if [ "$status" -eq 0 ]; then
        grep -E '^#[0-9]+[[:space:]]+(INITED|DONE)|^Done [0-9]+ runs|^stat::' "$work/log" || true
        passed=$((passed + 1))
    else
        # The report with its stack trace, and where the reproducer lies.
        tail -n 80 "$work/log"
        ls -l "$work/artifacts" || true
        failed=$((failed + 1))
    fi
done
echo
echo "fuzz: $passed passed, $failed failed"
[ "$failed" -eq 0 ]

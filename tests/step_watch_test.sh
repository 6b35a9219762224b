#!/bin/sh
# The benchmark's watch on the three record files, against a writer whose
# stretches out of step are known: half a header record (still in step),
# then a header alone for 0.1 s, in step for 0.3 s, a header alone again for
# 0.4 s, in step for 0.1 s. Two stretches, the longest 0.4 s, out of step
# for 0.5 s of the run's 1.2 s; the writer's exit status comes back.
# Usage: step_watch_test.sh STEP_WATCH
# In a cross build the watch runs through the emulator the test build names
# in VELDORIN_TEST_EMULATOR, its words split at spaces.
set -u
watch="$1"
emulator=${VELDORIN_TEST_EMULATOR:-}
dir=$(mktemp -d) || exit 1
trap 'rm -rf "$dir"' EXIT
: >"$dir/MSGIDX.BBS"
: >"$dir/MSGHDR.BBS"
: >"$dir/MSGTOIDX.BBS"
cat >"$dir/writer.sh" <<'WRITER'
record() { head -c "$2" /dev/zero >>"$1"; }
record MSGHDR.BBS 100
sleep 0.3
record MSGHDR.BBS 87
sleep 0.1
record MSGIDX.BBS 3; record MSGTOIDX.BBS 36
sleep 0.3
record MSGHDR.BBS 187
sleep 0.4
record MSGIDX.BBS 3; record MSGTOIDX.BBS 36
sleep 0.1
exit 3
WRITER
$emulator "$watch" "$dir/report" "$dir" sh writer.sh
status=$?
if [ "$status" != 3 ]; then
    echo "step_watch ended with $status, the writer with 3" >&2
    exit 1
fi
cat "$dir/report"
# Sleeps and process starts may take longer on a loaded machine, never less.
awk '{
    if ($4 != 2) { print "stretches: " $4 ", expected 2"; bad = 1 }
    if ($2 < 395 || $2 > 1000) { print "longest: " $2 " ms, expected about 400"; bad = 1 }
    if ($3 < 1195) { print "run: " $3 " ms, expected at least 1200"; bad = 1 }
    if ($1 < 25 || $1 > 55) { print "share: " $1 " %, expected about 42"; bad = 1 }
    exit bad
}' "$dir/report" >&2

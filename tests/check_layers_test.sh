#!/bin/sh
# The layer check on small trees of its own: it passes the real layering and
# fails a program that builds on another program, the forwarder included
# from below, an include the table does not allow, and a file name in two
# library folders.
set -eu
script="$1"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# A tree with the real folders, each file including what it names.
make_tree() {
    rm -rf "$work/tree"
    mkdir -p "$work/tree/scripts"
    cp "$script" "$work/tree/scripts/check_layers.sh"
    for layer in platform records journal script msgbase forward run baseview toolkit veldorin dump repair preview; do
        mkdir -p "$work/tree/src/$layer"
        : >"$work/tree/src/$layer/$layer.h"
    done
    for program in veldorin dump repair preview; do
        : >"$work/tree/src/$program/main.cpp"
        : >"$work/tree/src/$program/options.h"
    done
}

expect() {  # expect pass|fail WHAT
    if bash "$work/tree/scripts/check_layers.sh" >"$work/out" 2>&1; then result=pass; else result=fail; fi
    if [ "$result" != "$1" ]; then
        echo "check_layers_test: $2: expected $1, got $result"
        cat "$work/out"
        exit 1
    fi
}

make_tree
echo '#include "toolkit/toolkit.h"' >>"$work/tree/src/repair/plan.cpp"
echo '#include "forward/forward.h"' >>"$work/tree/src/run/run_program.cpp"
echo '#include "run/run.h"' >>"$work/tree/src/veldorin/main.cpp"
echo '#include "run/run.h"' >>"$work/tree/src/preview/preview.cpp"
expect pass "the real layering, programs sharing file names among them"

make_tree
echo '#include "dump/listing.h"' >>"$work/tree/src/repair/plan.cpp"
sed -i 's/\[repair\]="repair /[repair]="repair dump /' "$work/tree/scripts/check_layers.sh"
expect fail "a base tool on another, even where its row allows it"
grep -q "one program may not build on another" "$work/out"

make_tree
echo '#include "forward/message_actions.h"' >>"$work/tree/src/msgbase/message_base.cpp"
sed -i 's/\[msgbase\]="msgbase /[msgbase]="msgbase forward /' "$work/tree/scripts/check_layers.sh"
expect fail "the forwarder from below, even where its row allows it"
grep -q "the forwarder, from a layer below it" "$work/out"

make_tree
echo '#include "preview/options.h"' >>"$work/tree/src/veldorin/main.cpp"
sed -i 's/\[veldorin\]="veldorin /[veldorin]="veldorin preview /' "$work/tree/scripts/check_layers.sh"
expect fail "the forwarder's program on the preview's, even where its row allows it"
grep -q "one program may not build on another" "$work/out"

make_tree
echo '#include "msgbase/message_base.h"' >>"$work/tree/src/journal/journal.cpp"
expect fail "an include up the table"

make_tree
: >"$work/tree/src/msgbase/journal.h"
expect fail "a file name in two library folders"
grep -q "share a name in two library folders" "$work/out"

make_tree
mkdir -p "$work/tree/src/newtool"
expect fail "a folder without a place in the table"
echo "check_layers_test: the layer check passes and fails where it should"

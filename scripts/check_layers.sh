#!/usr/bin/env bash
# Checks that every include between the folders of src/ points down the
# layers, never up or sideways, so that the folders form no cycle. Each
# folder is a layer; the table says which layers it may include. A folder
# missing from the table fails the check until it is given its place.
#
# Two rules hold whatever the table says, so that a row added for a new
# folder cannot break them:
# - A tool folder (one holding a main.cpp, the forwarder's program/ aside)
#   includes no other tool folder: each tool stands on the shared layers.
# - forward/ and program/, the forwarder itself, are included only by
#   themselves and by tool folders (a preview builds on the forwarder).
set -euo pipefail
cd "$(dirname "$0")/.."

declare -A may_include=(
    [platform]="platform"
    [records]="records"
    [journal]="journal platform records"
    [locks]="locks platform records"
    [script]="script platform records"
    [msgbase]="msgbase journal locks platform records"
    [forward]="forward msgbase journal locks script platform records"
    [program]="program forward msgbase journal locks script platform records"
    [baseview]="baseview platform records"
    [toolkit]="toolkit baseview locks platform records"
    [dump]="dump toolkit baseview journal platform records"
    [repair]="repair toolkit baseview journal platform records"
    [pack]="pack toolkit baseview journal platform records"
    [preview]="preview program forward msgbase journal locks script toolkit baseview platform records"
)

is_tool() { [ "$1" != program ] && [ -f "src/$1/main.cpp" ]; }

status=0
for dir in src/*/; do
    layer=$(basename "$dir")
    if [ -z "${may_include[$layer]+set}" ]; then
        echo "check_layers: src/$layer has no place in the layer table of $0"
        status=1
        continue
    fi
    allowed=" ${may_include[$layer]} "
    while IFS= read -r line; do
        file=${line%%:*}
        target=$(sed -E 's/.*#include "([^/"]+)\/.*/\1/' <<<"$line")
        if [[ "$allowed" != *" $target "* ]]; then
            echo "check_layers: $file includes $target/, which $layer may not (it may include:${allowed% })"
            status=1
        fi
        if [ "$target" != "$layer" ] && is_tool "$layer" && is_tool "$target"; then
            echo "check_layers: $file includes $target/: one tool may not build on another"
            status=1
        fi
        if { [ "$target" = forward ] || [ "$target" = program ]; } && [ "$layer" != forward ] &&
            [ "$layer" != program ] && ! is_tool "$layer"; then
            echo "check_layers: $file includes $target/, the forwarder, from a layer below it"
            status=1
        fi
    done < <(grep -HE '^#include "[^/"]+/' "$dir"* || true)
done
if [ "$status" -eq 0 ]; then
    echo "check_layers: every include of src/ points down the layers"
fi
exit "$status"

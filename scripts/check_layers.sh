#!/usr/bin/env bash
# Checks the layout of src/: every include between its folders points down
# the layers, never up or sideways, so that the folders form no cycle. Each
# folder is a layer; the table says which layers it may include. A folder
# missing from the table fails the check until it is given its place.
#
# A folder that holds a main.cpp is a program (veldorin, a base tool, the
# example board); every other folder is a library layer. Three rules hold
# whatever the table says, so that a row added for a new folder cannot
# break them:
# - A program includes no other program: each stands on the libraries.
# - forward/ and run/, the forwarder itself, are included only by
#   themselves and by programs (the preview builds on the run).
# - No file name stands in two library folders, so that a name says which
#   file it is.
set -euo pipefail
cd "$(dirname "$0")/.."

declare -A may_include=(
    [platform]="platform"
    [records]="records"
    [journal]="journal platform records"
    [locks]="locks platform records"
    [transaction]="transaction journal locks platform records"
    [script]="script platform records"
    [msgbase]="msgbase transaction journal locks platform records"
    [forward]="forward msgbase transaction journal locks script platform records"
    [run]="run forward msgbase transaction journal locks script platform records"
    [baseview]="baseview platform records"
    [toolkit]="toolkit transaction baseview journal locks platform records"
    [veldorin]="veldorin run platform"
    [dump]="dump toolkit baseview journal platform records"
    [repair]="repair toolkit transaction baseview journal platform records"
    [pack]="pack toolkit transaction baseview journal platform records"
    [preview]="preview run forward msgbase transaction journal locks script toolkit baseview platform records"
    [example_board]="example_board toolkit platform records"
)

is_program() { [ -f "src/$1/main.cpp" ]; }

status=0
declare -A library_of_name=()
for dir in src/*/; do
    layer=$(basename "$dir")
    if [ -z "${may_include[$layer]+set}" ]; then
        echo "check_layers: src/$layer has no place in the layer table of $0"
        status=1
        continue
    fi
    if ! is_program "$layer"; then
        for file in "$dir"*; do
            [ -f "$file" ] || continue
            name=$(basename "$file")
            if [ -n "${library_of_name[$name]+set}" ]; then
                echo "check_layers: $file and src/${library_of_name[$name]}/$name share a name in two library folders"
                status=1
            else
                library_of_name[$name]=$layer
            fi
        done
    fi
    allowed=" ${may_include[$layer]} "
    while IFS= read -r line; do
        file=${line%%:*}
        target=$(sed -E 's/.*#include "([^/"]+)\/.*/\1/' <<<"$line")
        if [[ "$allowed" != *" $target "* ]]; then
            echo "check_layers: $file includes $target/, which $layer may not (it may include:${allowed% })"
            status=1
        fi
        if [ "$target" != "$layer" ] && is_program "$layer" && [ -d "src/$target" ] && is_program "$target"; then
            echo "check_layers: $file includes $target/: one program may not build on another"
            status=1
        fi
        if { [ "$target" = forward ] || [ "$target" = run ]; } && [ "$layer" != forward ] &&
            [ "$layer" != run ] && ! is_program "$layer"; then
            echo "check_layers: $file includes $target/, the forwarder, from a layer below it"
            status=1
        fi
    done < <(grep -HE '^#include "[^/"]+/' "$dir"* || true)
done
if [ "$status" -eq 0 ]; then
    echo "check_layers: every include of src/ points down the layers, and no library folder shares a file name"
fi
exit "$status"

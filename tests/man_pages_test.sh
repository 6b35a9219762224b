#!/bin/sh
# Each manual page given renders without a single groff warning; skipped where groff is not installed.
if ! command -v groff >/dev/null 2>&1; then
    echo "groff is not installed: manual pages not checked"
    exit 77
fi
status=0
for page in "$@"; do
    if [ ! -f "$page" ]; then
        echo "$page: no such page"
        status=1
        continue
    fi
    complaints=$(groff -man -ww -z "$page" 2>&1)
    if [ -n "$complaints" ]; then
        echo "$page:"
        echo "$complaints"
        status=1
    fi
done
[ $status -eq 0 ] && echo "manual pages render without warnings"
exit $status

#!/usr/bin/env bash
# Peak memory (maximum resident set size, /usr/bin/time -v) of reading and of reading and saving
# the generated 200 000-entity drawing, as a multiple of its file size: `velmo info`,
# `velmo convert` and GDAL's DXF reader (`ogrinfo -ro -al -so`, Debian gdal-bin, installed when
# missing), each in a process of its own, after `velmo --help` for the process's own memory.
# Usage: bench/dxf_memory.sh [BUILD_DIR] (default build; build the velmo target first).
set -euo pipefail
source "$(dirname "$0")/gdal_anchor.sh"
velmo="$build/cli/velmo"
size=$(stat -c %s "$drawing")

peak_kb() {
    /usr/bin/time -v "$@" 2>&1 >/dev/null | awk -F': ' '/Maximum resident set size/ {print $2}'
}

report() {
    local what="$1" kb="$2"
    awk -v what="$what" -v kb="$kb" -v size="$size" \
        'BEGIN { printf "%-28s %7.1f MB  %.2f x file size\n", what, kb * 1024 / 1e6, kb * 1024 / size }'
}

printf 'drawing: %.1f MB\n' "$(awk -v s="$size" 'BEGIN { print s / 1e6 }')"
report "velmo --help" "$(peak_kb "$velmo" --help)"
report "velmo info" "$(peak_kb "$velmo" info "$drawing")"
report "velmo convert" "$(peak_kb "$velmo" convert "$drawing" -o "$work/out.dxf")"
cmp -s "$drawing" "$work/out.dxf" || echo "velmo convert did not write the drawing back unchanged"
report "ogrinfo -ro -al -so" "$(peak_kb ogrinfo -ro -al -so "$drawing")"

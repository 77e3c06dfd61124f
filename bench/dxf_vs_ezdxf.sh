#!/usr/bin/env bash
# Load + save of a generated R2000 drawing of 200 000 entities: Velmo against ezdxf, in one run.
# Usage: bench/dxf_vs_ezdxf.sh [BUILD_DIR] (default build; build the bench_dxf target first).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-"$here/../build"}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
drawing="$work/bench-200k.dxf"

/usr/bin/python3 "$here/make_bench_drawing.py" "$drawing" 200000
size=$(stat -c %s "$drawing")
echo "drawing: $((size / 1000000)) MB, 200000 entities"

VELMO_BENCH_DXF="$drawing" "$build/bench/bench_dxf" --benchmark_format=console \
    --benchmark_out="$work/velmo.json" --benchmark_out_format=json
ours=$(/usr/bin/python3 -c 'import json,sys; d=json.load(open(sys.argv[1]))
b=[x for x in d["benchmarks"] if x["name"].startswith("LoadAndSave")][0]
print(b["real_time"]/1000.0)' "$work/velmo.json")
theirs=$(/usr/bin/python3 "$here/ezdxf_load_save.py" "$drawing" 1)
/usr/bin/python3 - "$ours" "$theirs" "$size" <<'PY'
import sys
ours, theirs, size = float(sys.argv[1]), float(sys.argv[2]), int(sys.argv[3])
print(f"Velmo load+save: {ours:.3f} s ({size / ours / 1e6:.0f} MB/s)")
print(f"ezdxf readfile+saveas: {theirs:.3f} s ({size / theirs / 1e6:.1f} MB/s)")
print(f"Velmo is {theirs / ours:.1f} times faster")
PY

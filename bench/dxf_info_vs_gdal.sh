#!/usr/bin/env bash
# Whole-process read of the generated 200 000-entity drawing: `velmo info` against GDAL's DXF
# reader (`ogrinfo -ro -al -so`, Debian gdal-bin), median of five runs each, in one run.
# Usage: bench/dxf_info_vs_gdal.sh [BUILD_DIR] (default build; build the velmo target first).
set -euo pipefail
source "$(dirname "$0")/gdal_anchor.sh"
/usr/bin/python3 - "$build/cli/velmo" "$drawing" <<'PY'
import os, statistics, subprocess, sys, time
velmo, drawing = sys.argv[1], sys.argv[2]
size = os.path.getsize(drawing)

def median_seconds(cmd):
    times = []
    for _ in range(5):
        start = time.perf_counter()
        subprocess.run(cmd, check=True, stdout=subprocess.DEVNULL)
        times.append(time.perf_counter() - start)
    return statistics.median(times)

ours = median_seconds([velmo, "info", drawing])
gdal = median_seconds(["ogrinfo", "-ro", "-al", "-so", drawing])
print(f"drawing: {size / 1e6:.1f} MB, load average {os.getloadavg()[0]:.1f}")
print(f"velmo info: {ours:.3f} s ({size / ours / 1e6:.0f} MB/s)")
print(f"ogrinfo -ro -al -so: {gdal:.3f} s ({size / gdal / 1e6:.0f} MB/s)")
print(f"Velmo is {gdal / ours:.1f} times faster")
PY

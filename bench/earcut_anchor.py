#!/usr/bin/python3
"""The ear split beside earcut (python3-mapbox-earcut, a C++ core) on the same outlines.

Usage: bench/earcut_anchor.py BUILD_DIR
Writes the outlines with BUILD_DIR/bench/bench_outlines, times earcut on each (median of
repeated calls, the outline already in a numpy array), runs BUILD_DIR/bench/bench_ear_split and
prints a Markdown table of both with their ratio. Both are CPU times of the thread, so that other
work on the machine weighs less.
"""

import json
import pathlib
import statistics
import subprocess
import sys
import tempfile
import time

import mapbox_earcut
import numpy as np


def earcut_ms(points):
    rings = np.array([len(points)], dtype=np.uint32)
    runs = []
    deadline = time.perf_counter() + 1.0
    while len(runs) < 5 or (time.perf_counter() < deadline and len(runs) < 1000):
        start = time.thread_time()
        triangles = mapbox_earcut.triangulate_float64(points, rings)
        runs.append(time.thread_time() - start)
    return statistics.median(runs) * 1000, len(triangles) // 3


def main():
    build = pathlib.Path(sys.argv[1])
    with tempfile.TemporaryDirectory() as folder:
        subprocess.run([build / "bench" / "bench_outlines", folder], check=True)
        anchor = {}
        for path in sorted(pathlib.Path(folder).glob("*.txt")):
            points = np.loadtxt(path, dtype=np.float64).reshape(-1, 2)
            anchor[path.stem] = earcut_ms(points)
    report = subprocess.run(
        [build / "bench" / "bench_ear_split", "--benchmark_format=json"],
        check=True, capture_output=True, text=True).stdout
    print("| Outline | Vertices | Velmo split | Triangles (success) | earcut | earcut triangles "
          "| Ratio |")
    print("|---|---|---|---|---|---|---|")
    for b in json.loads(report)["benchmarks"]:
        shape, n = b["name"].split("/")[1:3]
        ms = b["cpu_time"]  # the benchmarks report milliseconds
        theirs, theirs_triangles = anchor[f"{shape}_{n}"]
        ours = int(b["cuts"]) + (1 if b["succeeded"] else 0)
        print(f"| {shape} | {n} | {ms:.3g} ms | {ours} ({'yes' if b['succeeded'] else 'no'}) "
              f"| {theirs:.3g} ms | {theirs_triangles} | {ms / theirs:.0f}x |")


if __name__ == "__main__":
    main()

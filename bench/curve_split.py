#!/usr/bin/python3
"""`velmo split` of a digitised curve boundary, beside `velmo convert` of the same drawing.

Usage: bench/curve_split.py BUILD_DIR [RUNS]
Writes drawings of one closed light-weight polyline of N vertices (2 000, 5 000 and 10 000) on
a circle of radius 10 000, as a boundary digitised from a curve is, then times, whole
process, median of RUNS runs (default 3): `velmo convert` and `velmo split` at its centre (the
trace of the boundary, the ear split, the diagonals). Prints a Markdown table; the split's own
time is its time less convert's.
"""

import math
import pathlib
import sys
import tempfile

import ezdxf

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
from timing import median_times  # noqa: E402

SIZES = (2000, 5000, 10000)


def make_drawing(path, vertices):
    doc = ezdxf.new("R2000")
    points = []
    for i in range(vertices):
        a = 2 * math.pi * i / vertices
        points.append((round(10000 * math.cos(a), 3), round(10000 * math.sin(a), 3)))
    doc.modelspace().add_lwpolyline(points, close=True)
    doc.saveas(path)


def main():
    velmo = pathlib.Path(sys.argv[1]) / "cli" / "velmo"
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 3
    print("| Vertices | `split` wall / CPU | Anchor: `convert` wall / CPU | Own time wall / CPU |")
    print("|---|---|---|---|")
    with tempfile.TemporaryDirectory() as folder:
        out = pathlib.Path(folder) / "out.dxf"
        for vertices in SIZES:
            drawing = pathlib.Path(folder) / f"curve-{vertices}.dxf"
            make_drawing(drawing, vertices)
            convert = median_times([velmo, "convert", drawing, "-o", out], runs)
            split = median_times([velmo, "split", drawing, "--at", "0,0", "-o", out], runs)
            print(f"| {vertices} | {split[0] * 1000:.0f} / {split[1] * 1000:.0f} ms "
                  f"| {convert[0] * 1000:.0f} / {convert[1] * 1000:.0f} ms "
                  f"| {(split[0] - convert[0]) * 1000:.0f} / "
                  f"{(split[1] - convert[1]) * 1000:.0f} ms |")


if __name__ == "__main__":
    main()

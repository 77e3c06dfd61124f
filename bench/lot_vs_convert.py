#!/usr/bin/python3
"""最大 and 自動 on a 9-vertex lot in the 200 000-entity drawing, beside `velmo convert` of it.

Usage: bench/lot_vs_convert.py BUILD_DIR [RUNS]
Writes the drawing of make_bench_drawing.py (200 000 entities) with a closed 9-vertex lot in the
empty band above its middle row, then times, whole process, median of RUNS runs (default 5):
`velmo convert`, `velmo max`, `velmo auto` at a point inside the lot, and `velmo auto` at a point
inside no region (beside a line of the grid, where no ray leaves the drawing clear, so the
boundary search runs). Prints a Markdown table; a command's own time is its time less convert's.
Wall time and CPU time (user + system) are both given: on a busy machine the CPU time is the
steadier of the two.
"""

import pathlib
import sys
import tempfile

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
import make_bench_drawing  # noqa: E402
from timing import median_times  # noqa: E402

# The lot lies in the empty band of row 200 (y 200 600 to 201 000).
LOT = [(250000, 200650), (250800, 200660), (251600, 200650), (252400, 200670),
       (252400, 200940), (251800, 200950), (251200, 200930), (250600, 200950),
       (250000, 200900)]
INSIDE_LOT = "251200,200800"
# 100 units right of the start of the line of cell 251 of row 200, above the line.
IN_NO_REGION = "251100,200200"


def make_drawing(path):
    doc = make_bench_drawing.build(200000)
    doc.modelspace().add_lwpolyline(LOT, close=True, dxfattribs={"layer": "H_HEN"})
    doc.saveas(path)


def main():
    velmo = pathlib.Path(sys.argv[1]) / "cli" / "velmo"
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 5
    with tempfile.TemporaryDirectory() as folder:
        drawing = pathlib.Path(folder) / "bench-200k-lot.dxf"
        make_drawing(drawing)
        out = pathlib.Path(folder) / "out.dxf"
        convert = median_times([velmo, "convert", drawing, "-o", out], runs)
        work = [
            ("`max`", [velmo, "max", drawing], 0),
            ("`auto` inside the lot",
             [velmo, "auto", drawing, "--at", INSIDE_LOT, "-o", out], 0),
            # No boundary: the command says so and ends with status 1.
            ("`auto` at a point inside no region",
             [velmo, "auto", drawing, "--at", IN_NO_REGION, "-o", out], 1),
        ]
        rows = [(name, median_times(command, runs, status)) for name, command, status in work]
    print("| Work (200 000 entities) | Velmo wall / CPU | Anchor: `convert` wall / CPU "
          "| Own time wall / CPU |")
    print("|---|---|---|---|")
    for name, (wall, cpu) in rows:
        print(f"| {name} | {wall * 1000:.0f} / {cpu * 1000:.0f} ms "
              f"| {convert[0] * 1000:.0f} / {convert[1] * 1000:.0f} ms "
              f"| {(wall - convert[0]) * 1000:.0f} / {(cpu - convert[1]) * 1000:.0f} ms |")


if __name__ == "__main__":
    main()

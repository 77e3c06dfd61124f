#!/usr/bin/python3
"""Group selection (群選択) on a triangular grid beside `velmo convert` of the same drawing.

Usage: bench/group_vs_convert.py BUILD_DIR [ROWS]
Writes a drawing of a triangular grid of ROWS rows (183 rows: 50 508 lines, 33 489 triangles)
with ezdxf, then times `velmo convert` and `velmo group --all` on it (median of three runs each,
whole process) and prints a Markdown table. The command's own time is the difference.
"""

import pathlib
import statistics
import subprocess
import sys
import tempfile
import time

import ezdxf


def make_grid(path, rows):
    doc = ezdxf.new("R2000")
    msp = doc.modelspace()

    def at(i, j):
        return (i * 1000.0 + j * 500.0, j * 866.0)

    lines = 0
    for j in range(rows):
        for i in range(rows - j):
            msp.add_line(at(i, j), at(i + 1, j))
            msp.add_line(at(i, j), at(i, j + 1))
            msp.add_line(at(i + 1, j), at(i, j + 1))
            lines += 3
    doc.saveas(path)
    return lines


def median_seconds(command):
    runs = []
    for _ in range(3):
        start = time.perf_counter()
        subprocess.run(command, check=True, stdout=subprocess.DEVNULL)
        runs.append(time.perf_counter() - start)
    return statistics.median(runs)


def main():
    velmo = pathlib.Path(sys.argv[1]) / "cli" / "velmo"
    rows = int(sys.argv[2]) if len(sys.argv) > 2 else 183
    with tempfile.TemporaryDirectory() as folder:
        grid = pathlib.Path(folder) / "grid.dxf"
        lines = make_grid(grid, rows)
        out = pathlib.Path(folder) / "out.dxf"
        convert = median_seconds([velmo, "convert", grid, "-o", out])
        group = median_seconds([velmo, "group", "--all", grid, "-o", out])
        triangles = sum(1 for e in ezdxf.readfile(out).modelspace() if e.dxftype() == "CIRCLE")
    print("| Work | Velmo | Anchor | Own time |")
    print("|---|---|---|---|")
    print(f"| `group --all`, triangular grid of {lines} lines ({triangles} triangles) "
          f"| {group * 1000:.0f} ms | `convert` of the same file {convert * 1000:.0f} ms "
          f"| {(group - convert) * 1000:.0f} ms |")


if __name__ == "__main__":
    main()

#!/usr/bin/python3
"""Group selection (群選択) on a triangular grid beside `velmo convert` of the same drawing.

Usage: bench/group_vs_convert.py BUILD_DIR [ROWS [LAYERS]]
Writes a drawing of a triangular grid of ROWS rows (183 rows: 50 508 lines, 33 489 triangles)
with ezdxf, its layer table holding LAYERS more layers (default none) before the ones the
command makes, as a surveyor's drawing may. Then times `velmo convert` and `velmo group --all`
on it (median of three runs each, whole process, wall and CPU time: user + system, the steadier
of the two on a busy machine) and prints a Markdown table. The command's own time is the
difference.
"""

import pathlib
import sys
import tempfile

import ezdxf

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
from timing import median_times  # noqa: E402


def make_grid(path, rows, layers=0):
    doc = ezdxf.new("R2000")
    msp = doc.modelspace()
    for k in range(layers):
        doc.layers.add(f"L{k:03d}")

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


def main():
    velmo = pathlib.Path(sys.argv[1]) / "cli" / "velmo"
    rows = int(sys.argv[2]) if len(sys.argv) > 2 else 183
    layers = int(sys.argv[3]) if len(sys.argv) > 3 else 0
    with tempfile.TemporaryDirectory() as folder:
        grid = pathlib.Path(folder) / "grid.dxf"
        lines = make_grid(grid, rows, layers)
        out = pathlib.Path(folder) / "out.dxf"
        convert = median_times([velmo, "convert", grid, "-o", out], 3)
        group = median_times([velmo, "group", "--all", grid, "-o", out], 3)
        triangles = sum(1 for e in ezdxf.readfile(out).modelspace() if e.dxftype() == "CIRCLE")
    print("| Work | Velmo wall / CPU | Anchor: `convert` of the same file, wall / CPU "
          "| Own time wall / CPU |")
    print("|---|---|---|---|")
    extra = f", {layers} more layers" if layers else ""
    print(f"| `group --all`, triangular grid of {lines} lines ({triangles} triangles{extra}) "
          f"| {group[0] * 1000:.0f} / {group[1] * 1000:.0f} ms "
          f"| {convert[0] * 1000:.0f} / {convert[1] * 1000:.0f} ms "
          f"| {(group[0] - convert[0]) * 1000:.0f} / {(group[1] - convert[1]) * 1000:.0f} ms |")


if __name__ == "__main__":
    main()

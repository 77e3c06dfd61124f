#!/usr/bin/python3
"""`velmo table` with its check of the regions around the numbers, on triangular grids.

Usage: bench/table_check.py BUILD_DIR [CELLS ...] [--drawing DXF]
For each CELLS (default 4 8 20) writes the triangular grid of the group selection benchmark
with ezdxf, numbers it with `velmo group --all` and times `velmo table` on the result (whole
process, one run: wall and CPU time, user + system). --drawing times `velmo table` on a drawing
of its own as well (the 200 000-entity drawing of make_bench_drawing.py). Prints a Markdown
table with the check's last line.
"""

import pathlib
import resource
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
from group_vs_convert import make_grid  # noqa: E402


def timed_table(velmo, drawing, out):
    """Wall and CPU seconds of one `velmo table` on `drawing`, and the check's line."""
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    start = time.perf_counter()
    ended = subprocess.run([velmo, "table", drawing, "--at", "0,-50000", "-o", out],
                           capture_output=True, text=True, check=True)
    wall = time.perf_counter() - start
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    cpu = after.ru_utime - before.ru_utime + after.ru_stime - before.ru_stime
    lines = [line for line in ended.stdout.splitlines() if line.startswith("outlines")]
    return wall, cpu, lines[-1] if lines else "(no check line)"


def main():
    args = sys.argv[1:]
    drawing = None
    if "--drawing" in args:
        at = args.index("--drawing")
        drawing = pathlib.Path(args[at + 1])
        del args[at:at + 2]
    velmo = pathlib.Path(args[0]) / "cli" / "velmo"
    cells = [int(a) for a in args[1:]] or [4, 8, 20]
    rows = []
    with tempfile.TemporaryDirectory() as folder:
        for n in cells:
            grid = pathlib.Path(folder) / f"grid{n}.dxf"
            make_grid(grid, n)
            numbered = pathlib.Path(folder) / f"numbered{n}.dxf"
            subprocess.run([velmo, "group", "--all", grid, "-o", numbered],
                           stdout=subprocess.DEVNULL, check=True)
            out = pathlib.Path(folder) / "out.dxf"
            rows.append((f"grid of {n}×{n} cells ({n * n} numbers)",
                         *timed_table(velmo, numbered, out)))
        if drawing is not None:
            out = pathlib.Path(folder) / "out.dxf"
            rows.append((drawing.name, *timed_table(velmo, drawing, out)))
    print("| Drawing | `velmo table` wall / CPU | Check |")
    print("|---|---|---|")
    for name, wall, cpu, line in rows:
        print(f"| {name} | {wall:.1f} / {cpu:.1f} s | {line} |")


if __name__ == "__main__":
    main()

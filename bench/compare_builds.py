#!/usr/bin/python3
"""The commands of lot_vs_convert.py and group_vs_convert.py timed for several builds at once.

Usage: bench/compare_builds.py RUNS NAME=BUILD_DIR [NAME=BUILD_DIR ...]
Writes the 200 000-entity drawing with its lot and the triangular grid of 183 rows, then runs
`convert`, `max`, `auto` at both points of the lot drawing, `convert` and `group --all` of the
grid, RUNS times each, the builds alternating run by run (so that a busy spell of the machine
falls on all of them alike). Prints a Markdown table of the medians, wall / CPU (user +
system), and the command's own wall time beyond `convert` of the same drawing by the same
build. Run it under `taskset -c 0,1` for the figures of a 2-core machine.
"""

import pathlib
import resource
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
import group_vs_convert  # noqa: E402
import lot_vs_convert  # noqa: E402


def timed(command, status):
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    start = time.perf_counter()
    ended = subprocess.run(command, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    wall = time.perf_counter() - start
    if ended.returncode != status:
        sys.exit(f"{command}: status {ended.returncode}, expected {status}")
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    return wall, after.ru_utime - before.ru_utime + after.ru_stime - before.ru_stime


def main():
    if len(sys.argv) < 3 or any("=" not in a for a in sys.argv[2:]):
        sys.exit(__doc__)
    runs = int(sys.argv[1])
    builds = [a.split("=", 1) for a in sys.argv[2:]]
    with tempfile.TemporaryDirectory() as folder:
        lot = pathlib.Path(folder) / "bench-200k-lot.dxf"
        grid = pathlib.Path(folder) / "grid.dxf"
        out = pathlib.Path(folder) / "out.dxf"
        lot_vs_convert.make_drawing(lot)
        lines = group_vs_convert.make_grid(grid, 183)
        # Name, arguments, exit status, and the work whose time is the anchor of its own.
        work = [
            ("`convert`, 200 000 entities", ["convert", lot, "-o", out], 0, None),
            ("`max`", ["max", lot], 0, None),
            ("`auto` inside the lot",
             ["auto", lot, "--at", lot_vs_convert.INSIDE_LOT, "-o", out], 0, 0),
            ("`auto` at a point inside no region",
             ["auto", lot, "--at", lot_vs_convert.IN_NO_REGION, "-o", out], 1, 0),
            (f"`convert` of the grid ({lines} lines)", ["convert", grid, "-o", out], 0, None),
            ("`group --all` on the grid", ["group", "--all", grid, "-o", out], 0, 4),
        ]
        times = {}
        for _ in range(runs):
            for w, (_, arguments, status, _) in enumerate(work):
                for name, build in builds:
                    velmo = pathlib.Path(build) / "cli" / "velmo"
                    times.setdefault((w, name), []).append(timed([velmo, *arguments], status))
    medians = {key: (statistics.median(t[0] for t in ts), statistics.median(t[1] for t in ts))
               for key, ts in times.items()}
    print("| Work | " + " | ".join(name for name, _ in builds) + " |")
    print("|---|" + "---|" * len(builds))
    for w, (label, _, _, anchor) in enumerate(work):
        cells = []
        for name, _ in builds:
            wall, cpu = medians[(w, name)]
            cell = f"{wall * 1000:.0f} / {cpu * 1000:.0f} ms"
            if anchor is not None:
                cell += f" (own {(wall - medians[(anchor, name)][0]) * 1000:.0f})"
            cells.append(cell)
        print(f"| {label} | " + " | ".join(cells) + " |")


if __name__ == "__main__":
    main()

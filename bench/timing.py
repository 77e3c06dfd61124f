"""Timing of whole velmo processes for the bench drivers."""

import resource
import statistics
import subprocess
import sys
import time


def median_times(command, runs, status=0):
    """Median wall and CPU seconds (user + system, the steadier of the two on a busy machine) of
    `command` run `runs` times; it must end with `status`."""
    walls, cpus = [], []
    for _ in range(runs):
        before = resource.getrusage(resource.RUSAGE_CHILDREN)
        start = time.perf_counter()
        ended = subprocess.run(command, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        walls.append(time.perf_counter() - start)
        if ended.returncode != status:
            sys.exit(f"{command}: status {ended.returncode}, expected {status}")
        after = resource.getrusage(resource.RUSAGE_CHILDREN)
        cpus.append(after.ru_utime - before.ru_utime + after.ru_stime - before.ru_stime)
    return statistics.median(walls), statistics.median(cpus)

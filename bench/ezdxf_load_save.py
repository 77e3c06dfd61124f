"""Times ezdxf's readfile + saveas of a drawing; prints the seconds."""
import sys
import tempfile
import time
import os

import ezdxf

path = sys.argv[1]
runs = int(sys.argv[2]) if len(sys.argv) > 2 else 1
best = float("inf")
with tempfile.TemporaryDirectory() as folder:
    for _ in range(runs):
        start = time.perf_counter()
        doc = ezdxf.readfile(path)
        doc.saveas(os.path.join(folder, "out.dxf"))
        best = min(best, time.perf_counter() - start)
print(f"{best:.3f}")

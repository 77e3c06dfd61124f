#!/usr/bin/env bash
# The main job on the bundled example: installs what is needed, builds velmo, splits, measures
# and numbers the parcel of examples/parcel.dxf, then draws its area table beside it and prints
# the table; the result is out/parcel-auto.dxf.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$(nproc)" --target velmo
mkdir -p out
build/cli/velmo auto examples/parcel.dxf --at 10000,10000 --number 1 -o out/parcel-auto.dxf
build/cli/velmo table out/parcel-auto.dxf --at 33000,30000 --in-place

#!/usr/bin/env bash
# The README's picture of the desktop program: velmo-gui on the example parcel under a virtual
# display, 自動 pressed and the lot clicked at the example's point, both windows written to
# docs/velmo-gui.png.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD_DIR:-build}
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j"$(nproc)" --target velmo-gui
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# A copy, so that the example stays as it is; the settings file goes beside it.
cp examples/parcel.dxf "$work/parcel.dxf"
cp "$build/ui/qt/velmo-gui" "$work/velmo-gui"
xvfb-run -a -s "-screen 0 1280x800x24" \
    "$work/velmo-gui" "$work/parcel.dxf" --demo-auto 10000,10000 --screenshot docs/velmo-gui.png
echo "wrote docs/velmo-gui.png"

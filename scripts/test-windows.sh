#!/usr/bin/env bash
# The Windows build's check: builds it (scripts/build-windows.sh), runs every test program under
# Wine on one Xvfb display (the window tests make real windows), then runs velmo.exe on the
# bundled example and compares its drawing byte for byte with the Linux build's (build/cli/velmo,
# built first when missing), and last the COM cases against the automation double
# (scripts/test-com.sh). Arguments go to the Windows build's configure step.
set -euo pipefail
cd "$(dirname "$0")/.."
root="$(pwd)"

# The part that needs the X display: run again by xvfb-run below.
if [ "${1:-}" = "--on-display" ]; then
    export WINEPREFIX="$root/build-win/wineprefix" WINEARCH=win64 WINEDEBUG=-all
    export WINEDLLOVERRIDES="mscoree,mshtml="
    wine=/usr/lib/wine/wine64
    work="$(mktemp -d)"
    trap 'rm -rf "$work"; /usr/lib/wine/wineserver -k 2>/dev/null || true' EXIT
    "$wine" wineboot --init >/dev/null 2>&1
    # COM's running object table works in a new prefix only once the server that booted it has
    # ended (Wine's RPC service started during the first boot fails the first registrations).
    /usr/lib/wine/wineserver -w
    ctest --test-dir build-win --output-on-failure -j"$(nproc)" --timeout 900

    # The same drawing from the same command on both systems.
    build/cli/velmo auto examples/parcel.dxf --at 10000,10000 --number 1 -o "$work/linux.dxf"
    cp examples/parcel.dxf "$work/parcel.dxf"
    (cd "$work" && "$wine" "$root/build-win/velmo.exe" auto parcel.dxf --at 10000,10000 \
        --number 1 -o windows.dxf)
    if ! cmp "$work/linux.dxf" "$work/windows.dxf"; then
        echo "velmo.exe auto wrote another drawing than the Linux build's velmo" >&2
        exit 1
    fi
    echo "velmo.exe auto on examples/parcel.dxf: the same bytes as the Linux build's"

    # The tool window through COM against the automation double, on this display.
    bash "$root/scripts/test-com.sh"
    exit 0
fi

bash scripts/build-windows.sh "$@"
if [ ! -x build/cli/velmo ] || [ ! -x build/tests/com_driver ]; then
    cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
    cmake --build build -j"$(nproc)" --target velmo com_driver
fi
xvfb-run -a -s "-screen 0 1024x768x24" bash "$root/scripts/test-windows.sh" --on-display

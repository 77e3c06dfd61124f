#!/usr/bin/env bash
# The tool window through COM under Wine: each case of tests/com/ComCases.cpp runs on the
# embedded host (build/tests/com_driver) and through the COM host against the automation double
# (build-win/tests/com_driver.exe and automation_double.exe), which serves the same drawing
# with the same answers out of process. The drawings saved must agree entity by entity (handles
# ignored), and so must the boxes the window showed. Uses a throwaway Wine prefix in which the
# CAD's ProgID is mapped to the double's class; runs on the X display of the caller, or on one
# of its own (Wine's RPC service needs one). Build both builds first (scripts/test-windows.sh
# calls this after its own tests).
set -euo pipefail
cd "$(dirname "$0")/.."
root="$(pwd)"
if [ -z "${DISPLAY:-}" ]; then
    exec xvfb-run -a -s "-screen 0 1024x768x24" bash "$root/scripts/test-com.sh" "$@"
fi

linux_driver="$root/build/tests/com_driver"
win="$root/${VELMO_WIN_BUILD:-build-win}/tests"
progid="BricscadApp.AcadApplication"
clsid="{5A4C2E19-7B3D-4F62-9C1E-8D0B6A3F2E71}"
for program in "$linux_driver" "$win/com_driver.exe" "$win/automation_double.exe"; do
    if [ ! -f "$program" ]; then
        echo "test-com: $program is not built" >&2
        exit 1
    fi
done

start=$SECONDS
work="$(mktemp -d)"
export WINEPREFIX="$work/prefix" WINEARCH=win64 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
wine=/usr/lib/wine/wine64
trap '/usr/lib/wine/wineserver -k 2>/dev/null || true; rm -rf "$work"' EXIT
# A new prefix is ready for COM only once the server that made it has ended: Wine's RPC service
# (which holds the running object table) started during the first boot fails the first
# registrations.
"$wine" wineboot --init >/dev/null 2>&1
/usr/lib/wine/wineserver -w

failed=()
fail() {
    echo "test-com: $1: $2" >&2
    failed+=("$1")
}

# One case: the embedded run, then the COM run (with the double for a drawing), then the
# comparison.
run_case() {
    local name=$1 kind=$2 dir="$work/$1" case_start=$SECONDS
    mkdir -p "$dir"
    if ! "$linux_driver" embedded "$name" "$dir"; then
        fail "$name" "the embedded run failed"
        return
    fi
    local double_pid=""
    if [ "$kind" = drawing ]; then
        (cd "$dir" && exec "$wine" "$win/automation_double.exe" "$clsid" drawing.dxf answers.txt \
            30 </dev/null >double.out 2>double.err) &
        double_pid=$!
        for _ in $(seq 1 300); do
            grep -q ready "$dir/double.out" 2>/dev/null && break
            kill -0 "$double_pid" 2>/dev/null || break
            sleep 0.1
        done
    fi
    local driver_status=0
    (cd "$dir" && "$wine" "$win/com_driver.exe" com "$name" . </dev/null) || driver_status=$?
    if [ -n "$double_pid" ] && [ "$driver_status" != 0 ]; then
        kill "$double_pid" 2>/dev/null || true
        wait "$double_pid" 2>/dev/null || true
        double_pid=""
    fi
    if [ -n "$double_pid" ]; then
        local double_status=0
        wait "$double_pid" || double_status=$?
        if [ "$double_status" != 0 ]; then
            fail "$name" "the double ended with status $double_status: $(cat "$dir/double.err")"
            return
        fi
    fi
    if [ "$driver_status" != 0 ]; then
        fail "$name" "the COM run failed"
        return
    fi
    if [ "$kind" = not-registered ]; then
        echo "test-com: $name: the error box says: $(sed 's/^error //' "$dir/com.log")"
        return
    fi
    if ! cmp -s "$dir/embedded.log" "$dir/com.log"; then
        fail "$name" "the window showed other boxes: $(diff "$dir/embedded.log" "$dir/com.log")"
        return
    fi
    if [ "$kind" = drawing ] &&
        ! /usr/bin/python3 "$root/tests/com/compare_drawings.py" "$dir/embedded.dxf" \
            "$dir/com.dxf"; then
        fail "$name" "the drawing saved through COM differs"
        return
    fi
    echo "test-com: $name: passed ($((SECONDS - case_start)) s)"
}

cases="$("$linux_driver" list)"
# The cases of an uninstalled CAD first, while the ProgID is not registered in the new prefix.
while read -r name kind _ <&3; do
    if [ "$kind" = not-registered ]; then
        run_case "$name" "$kind"
    fi
done 3<<<"$cases"
"$wine" reg add "HKCR\\$progid\\CLSID" /ve /d "$clsid" /f >/dev/null 2>&1
while read -r name kind _ <&3; do
    if [ "$kind" != not-registered ]; then
        run_case "$name" "$kind"
    fi
done 3<<<"$cases"

echo "test-com: $(wc -l <<<"$cases") cases in $((SECONDS - start)) s"
if [ "${#failed[@]}" != 0 ]; then
    echo "test-com: failed: ${failed[*]}" >&2
    exit 1
fi

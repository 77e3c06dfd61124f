#!/usr/bin/env bash
# Takes docs/velmo-window.png: velmo-window.exe under Wine on an Xvfb display, with a Japanese
# font standing in for "ＭＳ Ｐゴシック" (fonts-ipafont-gothic, mapped by a font replacement in
# the Wine prefix) so that the captions show. Builds the Windows programs first when missing.
set -euo pipefail
cd "$(dirname "$0")/.."
root="$(pwd)"

if [ ! -f build-win/velmo-window.exe ]; then
    bash scripts/build-windows.sh
fi
missing=()
for p in fonts-ipafont-gothic python3-pil xvfb xauth wine64; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
    export DEBIAN_FRONTEND=noninteractive
    apt-get update
    apt-get -o DPkg::Lock::Timeout=600 install -y --no-install-recommends "${missing[@]}"
fi

export WINEPREFIX="$root/build-win/wineprefix-screenshot" WINEARCH=win64 WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
export root
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cp build-win/velmo-window.exe "$work/"
export work

shoot() {
    local wine=/usr/lib/wine/wine64
    "$wine" wineboot --init >/dev/null 2>&1
    local key='HKCU\Software\Wine\Fonts\Replacements'
    "$wine" reg add "$key" /v "ＭＳ Ｐゴシック" /d IPAPGothic /f >/dev/null 2>&1
    "$wine" reg add "$key" /v "ＭＳ ゴシック" /d IPAGothic /f >/dev/null 2>&1
    "$wine" reg add "$key" /v "MS UI Gothic" /d IPAPGothic /f >/dev/null 2>&1
    (cd "$work" && "$wine" velmo-window.exe) &
    local program=$!
    # The window is there once the screen is no longer all black; then it is cut out.
    /usr/bin/python3 - "$root/docs/velmo-window.png" <<'PY'
import sys, time
from PIL import ImageGrab
for _ in range(120):
    time.sleep(0.5)
    shot = ImageGrab.grab()
    box = shot.getbbox()
    if box:
        time.sleep(2)
        shot = ImageGrab.grab()
        shot.crop(shot.getbbox()).save(sys.argv[1])
        print("docs/velmo-window.png:", shot.crop(shot.getbbox()).size)
        break
else:
    sys.exit("velmo-window.exe showed no window")
PY
    /usr/lib/wine/wineserver -k || true
    wait "$program" || true
}
mkdir -p docs
if [ "${1:-}" = "--on-display" ]; then
    shoot
else
    xvfb-run -a -s "-screen 0 1024x768x24" bash "$root/scripts/screenshot-windows.sh" --on-display
fi

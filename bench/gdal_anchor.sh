# Sourced by the benchmarks that read the generated 200 000-entity drawing beside GDAL's DXF
# reader: sets `here`, `build` (the first argument, default build) and `drawing`, made in a
# temporary folder that goes on exit, and installs gdal-bin when it is missing. GDAL is the
# anchor of these benchmarks only, so the project's set-up does not install it.
here=$(cd "$(dirname "${BASH_SOURCE[1]}")" && pwd)
build=${1:-"$here/../build"}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
drawing="$work/bench-200k.dxf"

if ! command -v ogrinfo >/dev/null; then
    apt-get -o DPkg::Lock::Timeout=600 install -y gdal-bin >/dev/null
fi

/usr/bin/python3 "$here/make_bench_drawing.py" "$drawing" 200000

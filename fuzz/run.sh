#!/usr/bin/env bash
# Builds the DXF reader fuzzer with clang (in build-fuzz) and runs it for SECONDS seconds
# (default 60), seeded with copies of the shared DXF corpus (unseeded when the shared folder is
# absent) and the regressions kept in fuzz/regressions. Fails on a crash, a leak or a hang; the
# input that caused it is left in build-fuzz/artifacts.
set -euo pipefail
seconds="${1:-60}"
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/.." && pwd)"
build="$root/build-fuzz"
shared="$(dirname "$0")/../../shared"

CXX=clang++ cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DVELMO_FUZZ=ON -DVELMO_TESTS=OFF -DVELMO_BENCH=OFF > /dev/null
cmake --build "$build" --target fuzz_dxf_reader -j2

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/corpus" "$build/artifacts"
if [ -d "$shared/dxf-corpus" ]; then
    cp "$shared"/dxf-corpus/*.dxf "$work/corpus/"
else
    echo "fuzz: no shared DXF corpus at $shared, running unseeded"
fi
if compgen -G "$here/regressions/*" > /dev/null; then
    cp "$here"/regressions/* "$work/corpus/"
fi

# Seeds longer than -max_len are cut; 64 KiB keeps the small drawings whole and the runs fast.
"$build/fuzz/fuzz_dxf_reader" "$work/corpus" \
    -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=65536 \
    -dict="$here/dxf.dict" -artifact_prefix="$build/artifacts/" -print_final_stats=1

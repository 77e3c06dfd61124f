#!/usr/bin/env bash
# Builds the fuzzers with clang (in build-fuzz) and runs both at once, for SECONDS seconds
# (default 60): the DXF reader's (fuzz_dxf_reader) and the commands' (fuzz_commands), seeded with
# copies of the shared DXF corpus (left out when the shared folder is absent), the drawings of
# the tests and examples, the regressions kept in fuzz/regressions and the inputs in fuzz/seeds
# (drawings for the commands' fuzzer that reach the split and the table). Fails on a crash, a
# leak or a hang; the input that caused it is left in build-fuzz/artifacts.
set -euo pipefail
seconds="${1:-60}"
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/.." && pwd)"
build="$root/build-fuzz"
shared="$root/../shared"

CXX=clang++ cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DVELMO_FUZZ=ON -DVELMO_TESTS=OFF -DVELMO_BENCH=OFF > /dev/null
cmake --build "$build" --target fuzz_dxf_reader fuzz_commands -j2

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/seeds" "$build/artifacts"
if [ -d "$shared/dxf-corpus" ]; then
    cp "$shared"/dxf-corpus/*.dxf "$work/seeds/"
else
    echo "fuzz: no shared DXF corpus at $shared, seeding from the fixtures only"
fi
for seed in "$root"/tests/data/*.dxf "$root"/examples/*.dxf "$here"/regressions/* "$here"/seeds/*; do
    if [ -f "$seed" ]; then
        cp "$seed" "$work/seeds/"
    fi
done

# Each fuzzer keeps what it finds in a corpus of its own. Seeds longer than -max_len are cut;
# 64 KiB keeps the small drawings whole for the reader, the commands read a few hundred bytes.
run() {
    local target="$1" max_len="$2"
    shift 2
    mkdir -p "$work/$target"
    "$build/fuzz/$target" "$work/$target" "$work/seeds" \
        -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len="$max_len" \
        -artifact_prefix="$build/artifacts/$target-" -print_final_stats=1 "$@"
}
# Both at once, one core each; each one's output is shown when it ends.
run fuzz_dxf_reader 65536 -dict="$here/dxf.dict" > "$work/fuzz_dxf_reader.log" 2>&1 &
reader=$!
run fuzz_commands 1024 > "$work/fuzz_commands.log" 2>&1 &
commands=$!
status=0
wait "$reader" || status=$?
cat "$work/fuzz_dxf_reader.log"
wait "$commands" || status=$?
cat "$work/fuzz_commands.log"
exit "$status"

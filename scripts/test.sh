#!/usr/bin/env bash
# Installs the dependencies, builds Velmo and runs every test. Arguments go to cmake's configure
# step (CI passes -DVELMO_WERROR=ON).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@"
cmake --build build -j"$(nproc)"
ctest --test-dir build --output-on-failure -j"$(nproc)"

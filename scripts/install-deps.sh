#!/usr/bin/env bash
# Installs what Velmo needs to build and test on Debian 12 (run as root; safe to run again).
set -euo pipefail
packages=(
    g++ cmake make pkg-config
    libgtest-dev libgmock-dev libbenchmark-dev
    libgeos-dev libboost-dev libcli11-dev libcairo2-dev
    python3-mapbox-earcut python3-numpy
    python3 python3-ezdxf
    qt6-base-dev qt6-svg-dev libgl-dev fonts-ipafont-gothic xvfb xauth
    clang libclang-rt-14-dev
    locales
)
missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
    export DEBIAN_FRONTEND=noninteractive
    apt-get update
    apt-get -o DPkg::Lock::Timeout=600 install -y --no-install-recommends "${missing[@]}"
fi

# A locale whose decimal separator is a comma, for the tests that prove numbers ignore it.
if ! locale -a 2>/dev/null | grep -qi '^de_DE\.utf-\?8$'; then
    localedef -i de_DE -f UTF-8 de_DE.UTF-8
fi

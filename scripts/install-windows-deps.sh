#!/usr/bin/env bash
# Installs what the Windows cross-build needs on Debian 12 (run as root; safe to run again): the
# MinGW-w64 compilers, Wine and Xvfb to run the programs, and GEOS cross-built from Debian's source
# package of the version the machine has. GEOS is built once into a cache folder outside the
# clone, keyed by its version; the folder it ends up in is printed on the last line.
set -euo pipefail

cache_root="${VELMO_WIN_CACHE:-/var/cache/velmo-win}"
toolchain="$(cd "$(dirname "$0")/.." && pwd)/cmake/mingw-w64-x86_64.cmake"

packages=(
    g++-mingw-w64-x86-64-posix mingw-w64-tools
    wine64 xvfb xauth fonts-ipafont-gothic
    cmake make pkg-config dpkg-dev
    libboost-dev libcli11-dev googletest libgeos-dev
)
missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
export DEBIAN_FRONTEND=noninteractive
if ((${#missing[@]})); then
    apt-get update >&2
    apt-get -o DPkg::Lock::Timeout=600 install -y --no-install-recommends "${missing[@]}" >&2
fi

# The GEOS source of the version whose headers the Linux build uses.
version="$(dpkg-query -W -f='${Version}' libgeos-dev)"
prefix="$cache_root/geos-$version"
if [ -f "$prefix/.complete" ]; then
    echo "$prefix"
    exit 0
fi

# A deb-src entry for the Debian archive the machine already uses (its first deb URI).
src_list=/etc/apt/sources.list.d/velmo-deb-src.sources
if ! apt-cache showsrc geos 2>/dev/null | grep -q "^Version: $version\$"; then
    uri="$(grep -hoE '^URIs:[[:space:]]*[^[:space:]]+' /etc/apt/sources.list.d/*.sources 2>/dev/null |
        awk '{print $2}' | grep -m1 '/debian/\?$' || true)"
    if [ -z "$uri" ]; then
        uri="$(grep -hoE '^deb[[:space:]]+(\[[^]]*\][[:space:]]+)?[^[:space:]]+/debian/?[[:space:]]' \
            /etc/apt/sources.list 2>/dev/null | awk '{print $NF}' | head -n1 || true)"
    fi
    uri="${uri:-http://deb.debian.org/debian}"
    codename="$(. /etc/os-release && echo "$VERSION_CODENAME")"
    cat >"$src_list" <<SOURCES
Types: deb-src
URIs: $uri
Suites: $codename
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
SOURCES
    apt-get update >&2
fi

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
(cd "$work" && apt-get source --download-only "geos=$version" >&2)
upstream="${version%-*}"
upstream="${upstream#*:}"
tar -xf "$work"/geos_"$upstream".orig.tar.* -C "$work"

# Only the two libraries: no tests, benchmarks, tools or documentation.
cmake -S "$work/geos-$upstream" -B "$work/build" -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" \
    -DBUILD_SHARED_LIBS=OFF -DBUILD_TESTING=OFF -DBUILD_BENCHMARKS=OFF -DBUILD_GEOSOP=OFF \
    -DBUILD_DOCUMENTATION=OFF >&2
cmake --build "$work/build" --target geos_c -j"$(nproc)" >&2
rm -rf "$prefix"
cmake --install "$work/build" >&2
# The static C library needs the C++ one behind it.
sed -i 's/^Libs: .*/Libs: -L${libdir} -lgeos_c -lgeos/' "$prefix/lib/pkgconfig/geos.pc"
# Only a finished installation counts; an interrupted one is built again.
touch "$prefix/.complete"
echo "$prefix"

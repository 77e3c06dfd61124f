#!/usr/bin/env bash
# Cross-builds Velmo for Windows x64 from Linux: build-win/velmo.exe, build-win/velmo-window.exe
# and the test programs, linked statically so that they need nothing on the Windows machine.
# Installs what it needs first (scripts/install-windows-deps.sh, which builds GEOS once per
# machine). Arguments go to cmake's configure step.
set -euo pipefail
cd "$(dirname "$0")/.."
root="$(pwd)"
build="${VELMO_WIN_BUILD:-build-win}"

geos="$(bash scripts/install-windows-deps.sh | tail -n1)"

# The header-only libraries from Debian, each folder on its own: the rest of /usr/include holds
# Linux headers that must not reach a MinGW build.
deps="$root/$build/deps"
mkdir -p "$deps/include" "$deps/cmake/CLI11"
ln -sfn /usr/include/boost "$deps/include/boost"
ln -sfn /usr/include/CLI "$deps/include/CLI"
cat >"$deps/cmake/CLI11/CLI11Config.cmake" <<CMAKE
if(NOT TARGET CLI11::CLI11)
    add_library(CLI11::CLI11 INTERFACE IMPORTED)
    set_target_properties(CLI11::CLI11 PROPERTIES INTERFACE_INCLUDE_DIRECTORIES "$deps/include")
endif()
set(CLI11_FOUND TRUE)
CMAKE

# GEOS is found through its pkg-config file, and only there.
export PKG_CONFIG_LIBDIR="$geos/lib/pkgconfig"
export PKG_CONFIG_PATH=

# -O2 compiles faster than -O3 and makes no difference to these programs. GCC 12 warns of
# uninitialised members of a std::variant being moved where none can be (CMakeLists.txt keeps it
# a warning in the Linux build); here it is silenced so that the build's output stays clean.
launcher=()
if command -v ccache >/dev/null; then
    launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
fi
cmake -S . -B "$build" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS_RELEASE="-O2 -DNDEBUG" \
    -DVELMO_WIN_PREFIXES="$geos;$deps" \
    -DCMAKE_CXX_FLAGS="-isystem $deps/include -Wno-maybe-uninitialized" \
    -DCLI11_DIR="$deps/cmake/CLI11" \
    -DVELMO_GTEST_SOURCE_DIR=/usr/src/googletest -DVELMO_BENCH=OFF "${launcher[@]}" "$@"
cmake --build "$build" -j"$(nproc)"

#!/usr/bin/env bash
# The build without the stand-ins, as for the device: the platform's libraries
# come from their pkg-config modules. Fake modules here point at this build's
# stand-ins, copied as the device would hold them; the library builds against them,
# installs without a private folder or run path, and its pkg-config file and
# CMake package name the platform modules, never the stand-ins.
set -uo pipefail
BUILD=${1:?usage: platform_off_test.sh BUILD_DIR}
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
BUILD=${BUILD%/}
. "$here/../scripts/target_lib.sh"  # a cross build's compilers, pkg-config and toolchain
. "$here/../scripts/check_lib.sh"

# The "device": the platform headers and the stand-ins' libraries, copied so
# that nothing of this build's tree is on the new build's paths.
dev=$WORK/device
mkdir -p "$dev/include" "$dev/lib" "$dev/pkgconfig"
cp "$root"/platform/include/*.h "$dev/include/"
for lib in rpc-port dlog package-info last-result; do
  cp -P "$BUILD"/platform/lib"$lib".so* "$dev/lib/"
  cat >"$dev/pkgconfig/$lib.pc" <<PC
Name: $lib
Description: the device's $lib (a test double)
Version: 1.0
Cflags: -I$dev/include
Libs: -L$dev/lib -l$lib
PC
done
export PKG_CONFIG_PATH=$dev/pkgconfig

off=$WORK/build
# Defaults otherwise: tests and the simulator, which need the stand-ins, stay out.
if cmake -S "$root" -B "$off" -DCMAKE_BUILD_TYPE=Release -DORVANE_USE_PLATFORM_STANDINS=OFF \
     >"$WORK/configure.out" 2>&1 &&
   cmake --build "$off" -j "$(nproc)" >"$WORK/build.out" 2>&1 &&
   cmake --install "$off" --prefix "$WORK/prefix" >"$WORK/install.out" 2>&1; then
  ok "configures, builds and installs with the device's modules"
else
  bad "configures, builds and installs with the device's modules"
  tail -n 30 "$WORK"/*.out; exit 1
fi
lib=$WORK/prefix/lib/liborvane-resource.so.0
same "no stand-in was built" "" "$(find "$off/platform" -name '*.so*')"
same "the samples are installed, the simulator is not" "orvane-sample-light orvane-sample-sensor" \
  "$(ls "$WORK/prefix/bin" | grep -xE 'orvane-sample-(light|sensor)|orvane-thing-sim' | xargs)"
same "no private folder is installed" "" "$(find "$WORK/prefix" -name orvane-resource -path '*/lib/orvane-resource')"
same "the library has no run path" "" "$(readelf -d "$lib" | grep -E 'RUNPATH|RPATH')"
same "it needs the platform's libraries" "libdlog.so.0 liblast-result.so.0 libpackage-info.so.0 librpc-port.so.0" \
  "$(readelf -d "$lib" | sed -nE 's/.*\(NEEDED\).*\[(lib(rpc-port|dlog|package-info|last-result)\.so\.0)\]/\1/p' | sort | xargs)"
same "pkg-config names them privately, and no cJSON" "Requires.private: rpc-port, dlog, package-info, last-result" \
  "$(grep '^Requires.private' "$WORK/prefix/lib/pkgconfig/orvane-resource.pc")"
same "the CMake package exports only the library" "orvane::orvane-resource" \
  "$(sed -nE 's/^add_library\(([^ ]+) .*/\1/p' "$WORK"/prefix/lib/cmake/orvane-resource/orvane-resource-targets*.cmake | xargs)"

# An application finds the package and compiles against it.
mkdir -p "$WORK/app"
printf '#include <orvane_resource.h>\nint main(void) { return orvane_resource_error_to_string(0) == 0; }\n' >"$WORK/app/app.c"
printf 'cmake_minimum_required(VERSION 3.16)\nproject(app C)\nfind_package(orvane-resource REQUIRED)\nadd_executable(app app.c)\ntarget_link_libraries(app PRIVATE orvane::orvane-resource)\n' \
  >"$WORK/app/CMakeLists.txt"
if cmake -S "$WORK/app" -B "$WORK/app/build" -DCMAKE_PREFIX_PATH="$WORK/prefix" \
     -DCMAKE_EXE_LINKER_FLAGS="-Wl,-rpath-link,$dev/lib" >"$WORK/app.out" 2>&1 &&
   cmake --build "$WORK/app/build" >>"$WORK/app.out" 2>&1; then
  ok "an application builds from the package"
else
  bad "an application builds from the package"; cat "$WORK/app.out"
fi
finish

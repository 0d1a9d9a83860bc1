# The build's target, for the scripts that run its programs or build
# applications against it. Source it with $BUILD set (and $WORK, where there
# is one). Natively nothing changes; in a cross build the programs run under
# the build's emulator, and applications build with the build's compilers,
# its pkg-config and its toolchain file. $san_flags holds what an application
# needs to link against a sanitizer build of the library (its runtime).

. "$BUILD/tests/target.sh"
export CC=$ORVANE_TARGET_CC CXX=$ORVANE_TARGET_CXX
if [ -n "$ORVANE_TARGET_TOOLCHAIN_FILE" ]; then
  export CMAKE_TOOLCHAIN_FILE=$ORVANE_TARGET_TOOLCHAIN_FILE  # read by CMake's own configure
fi
pkg-config() { command "$ORVANE_TARGET_PKG_CONFIG" "$@"; }
export -f pkg-config
export ORVANE_TARGET_PKG_CONFIG
case "$ORVANE_TARGET_SANITIZE" in
  asan) san_flags="-fsanitize=address,undefined -fno-sanitize-recover=all" ;;
  tsan) san_flags="-fsanitize=thread" ;;
  *) san_flags="" ;;
esac

emulated() { [ ${#ORVANE_TARGET_EMULATOR[@]} -gt 0 ]; }

# on_target PROGRAM: a path that runs PROGRAM, itself natively. Under
# emulation it is a wrapper that execs the emulator in the same process, so
# that its process id, signals and exit status are the program's.
on_target() {
  emulated || { echo "$1"; return; }
  local program wrapper
  program=$(realpath -s "$1")
  wrapper=${WORK:-$BUILD/tests}/on-target$program
  mkdir -p "$(dirname "$wrapper")"
  printf '#!/bin/sh\nexec %s "%s" "$@"\n' "${ORVANE_TARGET_EMULATOR[*]}" "$program" >"$wrapper"
  chmod +x "$wrapper"
  echo "$wrapper"
}

# target_ldd PROGRAM: the libraries PROGRAM loads, as ldd lists them.
target_ldd() {
  if emulated; then "${ORVANE_TARGET_EMULATOR[@]}" -E LD_TRACE_LOADED_OBJECTS=1 "$1"; else ldd "$1"; fi
}

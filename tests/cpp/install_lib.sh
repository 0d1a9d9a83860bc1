# What the C++ binding's scripted tests share, sourced after sim_lib.sh: the
# build installed into $PREFIX (the simulator taken from there), the
# compiler of the build as $CXX (from target_lib.sh), and in $san_flags the sanitizer flags that
# an application needs to link against a sanitizer build of the library.
cache_value() { sed -n "s/^$1:[A-Z]*=//p" "$BUILD/CMakeCache.txt"; }
case "$(cache_value ORVANE_SANITIZE)" in
  asan) san_flags="-fsanitize=address,undefined -fno-sanitize-recover=all" ;;
  tsan) san_flags="-fsanitize=thread" ;;
  *) san_flags="" ;;
esac
PREFIX=$WORK/prefix
cmake --install "$BUILD" --prefix "$PREFIX" >"$WORK/install.out" 2>&1 || {
  bad "the build installs"; cat "$WORK/install.out"; finish; }
export PKG_CONFIG_PATH=$PREFIX/lib/pkgconfig
SIM=$(on_target "$PREFIX/bin/orvane-thing-sim")

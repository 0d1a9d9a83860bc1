# What the C++ binding's scripted tests share, sourced after sim_lib.sh: the
# build installed into $PREFIX (the simulator taken from there). The
# compiler of the build ($CXX) and the sanitizer flags an application needs
# to link against a sanitizer build of the library ($san_flags) come from
# target_lib.sh.
PREFIX=$WORK/prefix
cmake --install "$BUILD" --prefix "$PREFIX" >"$WORK/install.out" 2>&1 || {
  bad "the build installs"; cat "$WORK/install.out"; finish; }
export PKG_CONFIG_PATH=$PREFIX/lib/pkgconfig
SIM=$(on_target "$PREFIX/bin/orvane-thing-sim")

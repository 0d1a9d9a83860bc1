# Cross build with Debian's cross compilers and multiarch libraries, included
# by the per-triplet files beside it after they set ORVANE_CROSS_TRIPLET,
# ORVANE_CROSS_PROCESSOR and ORVANE_CROSS_QEMU.
#
# No sysroot: the target's -dev packages (libglib2.0-dev:armhf, ...) sit in
# /usr/lib/<triplet> beside the build machine's, where the cross compiler and
# the <triplet>-pkg-config wrapper look for them.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR ${ORVANE_CROSS_PROCESSOR})
set(CMAKE_LIBRARY_ARCHITECTURE ${ORVANE_CROSS_TRIPLET})
set(CMAKE_C_COMPILER ${ORVANE_CROSS_TRIPLET}-gcc)
set(CMAKE_CXX_COMPILER ${ORVANE_CROSS_TRIPLET}-g++)
# The wrapper reads only the target's .pc files (its own PKG_CONFIG_LIBDIR).
set(PKG_CONFIG_EXECUTABLE ${ORVANE_CROSS_TRIPLET}-pkg-config CACHE FILEPATH "pkg-config of the target")

# Tests run under qemu-user. The target's loader and libraries are the
# multiarch ones (libc6:<arch>, libstdc++6:<arch>, ...), found at their own
# paths: -L / keeps qemu from looking in another tree. Pointing it at
# /usr/<triplet> instead would take the cross toolchain's loader and libc
# with the multiarch libraries built against another libc, which crashes.
find_program(ORVANE_CROSS_QEMU_PATH ${ORVANE_CROSS_QEMU})
if(ORVANE_CROSS_QEMU_PATH)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${ORVANE_CROSS_QEMU_PATH} -L /)
endif()


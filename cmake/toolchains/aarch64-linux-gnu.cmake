# 64-bit ARM (Debian arm64): cmake -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/aarch64-linux-gnu.cmake
set(ORVANE_CROSS_TRIPLET aarch64-linux-gnu)
set(ORVANE_CROSS_PROCESSOR aarch64)
set(ORVANE_CROSS_QEMU qemu-aarch64)
include(${CMAKE_CURRENT_LIST_DIR}/debian-multiarch.cmake)

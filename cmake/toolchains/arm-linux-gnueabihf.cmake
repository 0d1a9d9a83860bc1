# 32-bit ARM (Debian armhf): cmake -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/arm-linux-gnueabihf.cmake
set(ORVANE_CROSS_TRIPLET arm-linux-gnueabihf)
set(ORVANE_CROSS_PROCESSOR arm)
set(ORVANE_CROSS_QEMU qemu-arm)
include(${CMAKE_CURRENT_LIST_DIR}/debian-multiarch.cmake)
# GCC notes on every std::vector<uint64_t> that its ARM argument passing
# changed in GCC 7.1: true of every build since, and of nothing here.
set(CMAKE_CXX_FLAGS_INIT -Wno-psabi)

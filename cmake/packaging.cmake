# What an installation gives applications besides the library and headers:
# the pkg-config file, the CMake package (only orvane::orvane-resource), and
# an uninstall target for what `cmake --install` put in place.
include(CMakePackageConfigHelpers)

# pkg-config. The prefix is the one of `cmake --install [--prefix]`, known
# only when installing, so the file is written then; the build's own copy
# keeps that placeholder until it is filled in.
set(ORVANE_PC_REQUIRES_PRIVATE "libcjson >= ${ORVANE_CJSON_MIN_VERSION}")
if(NOT ORVANE_USE_PLATFORM_STANDINS)
  string(REPLACE ";" ", " _platform "${ORVANE_PLATFORM_PKG_MODULES}")
  string(APPEND ORVANE_PC_REQUIRES_PRIVATE ", ${_platform}")
endif()
set(ORVANE_PC_PREFIX "@CMAKE_INSTALL_PREFIX@")
configure_file(cmake/orvane-resource.pc.in ${CMAKE_BINARY_DIR}/orvane-resource.pc.template @ONLY)
set(ORVANE_PC_TEMPLATE ${CMAKE_BINARY_DIR}/orvane-resource.pc.template)
set(ORVANE_PC_DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
string(CONFIGURE [[
  string(REGEX REPLACE "/+$" "" CMAKE_INSTALL_PREFIX "${CMAKE_INSTALL_PREFIX}")
  set(_pc "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/@ORVANE_PC_DESTINATION@/orvane-resource.pc")
  message(STATUS "Installing: ${_pc}")
  configure_file("@ORVANE_PC_TEMPLATE@" "${_pc}" @ONLY)
  list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${_pc}")
]] _install_pc @ONLY)
install(CODE "${_install_pc}")

# CMake package: the library's target and the dependencies it brings along.
configure_package_config_file(cmake/orvane-resource-config.cmake.in
  ${CMAKE_BINARY_DIR}/orvane-resource-config.cmake
  INSTALL_DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/orvane-resource)
write_basic_package_version_file(${CMAKE_BINARY_DIR}/orvane-resource-config-version.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_BINARY_DIR}/orvane-resource-config.cmake
              ${CMAKE_BINARY_DIR}/orvane-resource-config-version.cmake
        DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/orvane-resource)
install(EXPORT orvane-resource-targets NAMESPACE orvane::
        DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/orvane-resource)

# The licence and the documentation.
install(FILES LICENSE README.md docs/api.md docs/architecture.md DESTINATION ${CMAKE_INSTALL_DOCDIR})

# Removes what the last `cmake --install` of this build put in place.
if(NOT TARGET uninstall)
  add_custom_target(uninstall
    COMMAND ${CMAKE_COMMAND} -DMANIFEST=${CMAKE_BINARY_DIR}/install_manifest.txt
            -P ${PROJECT_SOURCE_DIR}/cmake/uninstall.cmake
    COMMENT "Removing the installed files")
endif()

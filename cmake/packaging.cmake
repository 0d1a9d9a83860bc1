# What an installation gives applications besides the library and headers:
# the pkg-config file, the CMake package (only orvane::orvane-resource), and
# an uninstall target for what `cmake --install` put in place.
include(CMakePackageConfigHelpers)

# pkg-config. The prefix is the one of `cmake --install [--prefix]`, known
# only when installing, so the file is written then; the build's own copy
# keeps that placeholder until it is filled in. The library is shared only, so
# an application never needs cJSON's files: the file does not name it. A build
# on the device's own platform libraries names them as private requirements.
set(ORVANE_PC_REQUIRES_PRIVATE "")
if(NOT ORVANE_USE_PLATFORM_STANDINS)
  string(REPLACE ";" ", " _platform "${ORVANE_PLATFORM_PKG_MODULES}")
  set(ORVANE_PC_REQUIRES_PRIVATE "Requires.private: ${_platform}\n")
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
  list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${CMAKE_INSTALL_PREFIX}/@ORVANE_PC_DESTINATION@/orvane-resource.pc")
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

# The licence and the documentation: every document the README links to, and
# the examples' sources, in the same places relative to it.
file(GLOB _docs ${PROJECT_SOURCE_DIR}/docs/*.md ${PROJECT_SOURCE_DIR}/docs/*.png)
file(GLOB _api_pages ${PROJECT_SOURCE_DIR}/docs/api/*.md)
file(GLOB _examples ${PROJECT_SOURCE_DIR}/examples/*.c ${PROJECT_SOURCE_DIR}/examples/*.cpp
     ${PROJECT_SOURCE_DIR}/examples/CMakeLists.txt)
install(FILES LICENSE README.md NEWS.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(FILES ${_docs} DESTINATION ${CMAKE_INSTALL_DOCDIR}/docs)
install(FILES ${_api_pages} DESTINATION ${CMAKE_INSTALL_DOCDIR}/docs/api)
install(FILES bench/FINDINGS.md DESTINATION ${CMAKE_INSTALL_DOCDIR}/bench)
install(FILES ${_examples} DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)

# After the last file: what the uninstall needs to know about this install.
install(CODE "set(ORVANE_INSTALL_RECORDS \"${ORVANE_INSTALL_RECORDS}\")
set(ORVANE_RECORD_STEP end)
include(\"${PROJECT_SOURCE_DIR}/cmake/install_record.cmake\")")

# Removes what the latest `cmake --install` of this build put in place (the
# latest into $DESTDIR, when it is set).
if(NOT TARGET uninstall)
  add_custom_target(uninstall
    COMMAND ${CMAKE_COMMAND} -DRECORDS=${ORVANE_INSTALL_RECORDS}
            -P ${PROJECT_SOURCE_DIR}/cmake/uninstall.cmake
    COMMENT "Removing the installed files")
endif()

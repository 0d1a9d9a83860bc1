# Where an installation puts what: the GNU directories, and a private folder
# of the library for the platform stand-ins, so that they never shadow the
# device's own libraries of the same names in the public library folder.
include(GNUInstallDirs)

set(ORVANE_PRIVATE_LIBDIR ${CMAKE_INSTALL_LIBDIR}/orvane-resource)

# The path from the public library folder to the private one, and from the
# binary folder to both, as RUNPATH entries.
file(RELATIVE_PATH _bin_to_lib /prefix/${CMAKE_INSTALL_BINDIR} /prefix/${CMAKE_INSTALL_LIBDIR})
set(ORVANE_LIB_RUNPATH "$ORIGIN/orvane-resource")
set(ORVANE_BIN_RUNPATH "$ORIGIN/${_bin_to_lib}")
if(ORVANE_USE_PLATFORM_STANDINS)
  list(APPEND ORVANE_BIN_RUNPATH "$ORIGIN/${_bin_to_lib}/orvane-resource")
endif()
unset(_bin_to_lib)

# RUNPATH (not RPATH), so LD_LIBRARY_PATH still wins for whoever sets it.
add_link_options(-Wl,--enable-new-dtags)

# orvane_install_runpath(TARGET KIND): KIND lib, bin or standin.
function(orvane_install_runpath target kind)
  if(kind STREQUAL "lib" AND ORVANE_USE_PLATFORM_STANDINS)
    set_target_properties(${target} PROPERTIES INSTALL_RPATH "${ORVANE_LIB_RUNPATH}")
  elseif(kind STREQUAL "bin")
    set_target_properties(${target} PROPERTIES INSTALL_RPATH "${ORVANE_BIN_RUNPATH}")
  elseif(kind STREQUAL "standin")
    set_target_properties(${target} PROPERTIES INSTALL_RPATH "$ORIGIN")
  endif()
endfunction()

# Manual pages and the simulator's bash completion. The completion goes where
# bash-completion looks, taken relative to its own prefix so that it follows
# ours; share/bash-completion/completions where bash-completion is absent.
set(ORVANE_MAN1_DIR ${CMAKE_INSTALL_MANDIR}/man1)
set(ORVANE_MAN3_DIR ${CMAKE_INSTALL_MANDIR}/man3)
find_package(PkgConfig QUIET)
set(_completions share/bash-completion/completions)
if(PKG_CONFIG_FOUND)
  pkg_get_variable(_bc_dir bash-completion completionsdir)
  pkg_get_variable(_bc_prefix bash-completion prefix)
  if(_bc_dir AND _bc_prefix AND _bc_dir MATCHES "^${_bc_prefix}/(.+)$")
    set(_completions ${CMAKE_MATCH_1})
  endif()
endif()
set(ORVANE_COMPLETION_DIR ${_completions} CACHE STRING
    "Where the simulator's bash completion goes, relative to the prefix")
unset(_completions)

# The folders an installation may make, relative to the prefix, with every
# folder above them. Before the first file goes in, the install notes which
# of them are missing, so that the uninstall removes the ones it made once
# they are empty, and no other.
file(GLOB_RECURSE _binding_dirs LIST_DIRECTORIES true CONFIGURE_DEPENDS RELATIVE ${PROJECT_SOURCE_DIR}/include
     ${PROJECT_SOURCE_DIR}/include/orvane/*)
set(_folders ${CMAKE_INSTALL_BINDIR} ${ORVANE_PRIVATE_LIBDIR} ${CMAKE_INSTALL_LIBDIR}/pkgconfig
    ${CMAKE_INSTALL_LIBDIR}/cmake/orvane-resource ${CMAKE_INSTALL_INCLUDEDIR}/orvane
    ${CMAKE_INSTALL_DOCDIR}/docs ${CMAKE_INSTALL_DOCDIR}/docs/api ${CMAKE_INSTALL_DOCDIR}/bench
    ${CMAKE_INSTALL_DOCDIR}/examples
    ${ORVANE_MAN1_DIR} ${ORVANE_MAN3_DIR} ${ORVANE_COMPLETION_DIR})
foreach(_dir IN LISTS _binding_dirs)
  if(IS_DIRECTORY ${PROJECT_SOURCE_DIR}/include/${_dir})
    list(APPEND _folders ${CMAKE_INSTALL_INCLUDEDIR}/${_dir})
  endif()
endforeach()
set(ORVANE_INSTALL_FOLDERS "")
foreach(_dir IN LISTS _folders)
  while(NOT IS_ABSOLUTE "${_dir}" AND NOT _dir STREQUAL "" AND NOT _dir STREQUAL ".")
    list(APPEND ORVANE_INSTALL_FOLDERS ${_dir})
    get_filename_component(_dir "${_dir}" DIRECTORY)
  endwhile()
endforeach()
list(REMOVE_DUPLICATES ORVANE_INSTALL_FOLDERS)
unset(_folders)
unset(_binding_dirs)
set(ORVANE_INSTALL_RECORDS ${CMAKE_BINARY_DIR}/install_records)
install(CODE "set(ORVANE_INSTALL_FOLDERS \"${ORVANE_INSTALL_FOLDERS}\")
set(ORVANE_INSTALL_RECORDS \"${ORVANE_INSTALL_RECORDS}\")
set(ORVANE_RECORD_STEP start)
include(\"${PROJECT_SOURCE_DIR}/cmake/install_record.cmake\")")

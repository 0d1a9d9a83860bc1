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

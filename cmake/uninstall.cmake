# Removes what the last `cmake --install` of this build put in place: every
# file named in its manifest (-DMANIFEST=...), under the DESTDIR that install
# used, then the folders it made (-DRECORD=..., written by the install) once
# they are empty. Nothing else is touched.
foreach(_needed MANIFEST RECORD)
  if(NOT EXISTS "${${_needed}}")
    message(FATAL_ERROR "Nothing to uninstall: ${${_needed}} does not exist (run cmake --install first)")
  endif()
endforeach()
include("${RECORD}")
set(_root "${ORVANE_INSTALLED_DESTDIR}")
if(DEFINED ENV{DESTDIR} AND NOT "$ENV{DESTDIR}" STREQUAL _root)
  message(FATAL_ERROR "The last install of this build went to DESTDIR=\"${_root}\", not \"$ENV{DESTDIR}\": "
                      "nothing removed")
endif()

file(STRINGS "${MANIFEST}" _files)
foreach(_file IN LISTS _files)
  if(EXISTS "${_root}${_file}" OR IS_SYMLINK "${_root}${_file}")
    message(STATUS "Removing: ${_root}${_file}")
    file(REMOVE "${_root}${_file}")
  endif()
endforeach()

# Deepest first, so a folder's own subfolders go before it.
set(_dirs "")
foreach(_dir IN LISTS ORVANE_INSTALLED_MADE_FOLDERS)
  string(REGEX REPLACE "[^/]" "" _slashes "${_dir}")
  string(LENGTH "${_slashes}" _depth)
  list(APPEND _dirs "${_depth}|${_dir}")
endforeach()
list(SORT _dirs COMPARE NATURAL ORDER DESCENDING)
foreach(_entry IN LISTS _dirs)
  string(REGEX REPLACE "^[0-9]+\\|" "" _dir "${_entry}")
  set(_path "${_root}${ORVANE_INSTALLED_PREFIX}/${_dir}")
  file(GLOB _left "${_path}/*" "${_path}/.*")
  if(IS_DIRECTORY "${_path}" AND NOT _left)
    message(STATUS "Removing: ${_path}")
    file(REMOVE_RECURSE "${_path}")
  endif()
endforeach()

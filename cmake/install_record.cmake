# Run by `cmake --install`, first with ORVANE_RECORD_STEP=start, before any
# file goes in: notes which of ORVANE_INSTALL_FOLDERS are missing under
# $DESTDIR<prefix>. Then with ORVANE_RECORD_STEP=end, after the last file:
# adds to ORVANE_INSTALL_RECORDS (a folder) what this install did, its
# DESTDIR, prefix, the folders it made and the files it put in place, as
# the next numbered record, which is what the uninstall target reads.
string(REGEX REPLACE "/+$" "" _prefix "${CMAKE_INSTALL_PREFIX}")
string(REGEX REPLACE "/+$" "" _destdir "$ENV{DESTDIR}")
set(_records "${ORVANE_INSTALL_RECORDS}")
if(_records STREQUAL "")
  message(FATAL_ERROR "ORVANE_INSTALL_RECORDS is not set: configure this build again")
endif()

if(ORVANE_RECORD_STEP STREQUAL "start")
  set(ORVANE_MADE_FOLDERS "")
  foreach(_dir IN LISTS ORVANE_INSTALL_FOLDERS)
    if(NOT IS_DIRECTORY "${_destdir}${_prefix}/${_dir}")
      list(APPEND ORVANE_MADE_FOLDERS "${_dir}")
    endif()
  endforeach()
  return()
endif()

# An install into the same DESTDIR and prefix as an earlier one takes its
# place and keeps the folders that one made; the record of an install whose
# prefix has gone since is dropped.
file(GLOB _entries "${_records}/*.cmake")
set(_next 0)
foreach(_entry IN LISTS _entries)
  get_filename_component(_number "${_entry}" NAME_WE)
  if(_number GREATER_EQUAL _next)
    math(EXPR _next "${_number} + 1")
  endif()
  include("${_entry}")
  if(ORVANE_INSTALLED_DESTDIR STREQUAL _destdir AND ORVANE_INSTALLED_PREFIX STREQUAL _prefix)
    list(APPEND ORVANE_MADE_FOLDERS ${ORVANE_INSTALLED_MADE_FOLDERS})
    file(REMOVE "${_entry}")
  elseif(NOT IS_DIRECTORY "${ORVANE_INSTALLED_DESTDIR}${ORVANE_INSTALLED_PREFIX}")
    file(REMOVE "${_entry}")
  endif()
endforeach()
list(REMOVE_DUPLICATES ORVANE_MADE_FOLDERS)
file(WRITE "${_records}/${_next}.cmake" "# One `cmake --install` of this build, for the uninstall target.
set(ORVANE_INSTALLED_DESTDIR \"${_destdir}\")
set(ORVANE_INSTALLED_PREFIX \"${_prefix}\")
set(ORVANE_INSTALLED_MADE_FOLDERS \"${ORVANE_MADE_FOLDERS}\")
set(ORVANE_INSTALLED_FILES \"${CMAKE_INSTALL_MANIFEST_FILES}\")
")

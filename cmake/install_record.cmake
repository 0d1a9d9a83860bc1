# Run by `cmake --install`, first with ORVANE_RECORD_STEP=start, before any
# file goes in: notes which of ORVANE_INSTALL_FOLDERS are missing under
# $DESTDIR<prefix>. Then with ORVANE_RECORD_STEP=end, after the last file:
# writes ORVANE_INSTALL_RECORD with the DESTDIR and the
# prefix of this install and the folders it made, which is what the
# uninstall target reads.
string(REGEX REPLACE "/+$" "" _prefix "${CMAKE_INSTALL_PREFIX}")
set(_destdir "$ENV{DESTDIR}")
set(_record "${ORVANE_INSTALL_RECORD}")

if(ORVANE_RECORD_STEP STREQUAL "start")
  set(ORVANE_MADE_FOLDERS "")
  foreach(_dir IN LISTS ORVANE_INSTALL_FOLDERS)
    if(NOT IS_DIRECTORY "${_destdir}${_prefix}/${_dir}")
      list(APPEND ORVANE_MADE_FOLDERS "${_dir}")
    endif()
  endforeach()
  return()
endif()

# A second install into the same place keeps what the first one made.
if(EXISTS "${_record}")
  include("${_record}")
  if(ORVANE_INSTALLED_DESTDIR STREQUAL _destdir AND ORVANE_INSTALLED_PREFIX STREQUAL _prefix)
    list(APPEND ORVANE_MADE_FOLDERS ${ORVANE_INSTALLED_MADE_FOLDERS})
    list(REMOVE_DUPLICATES ORVANE_MADE_FOLDERS)
  endif()
endif()
file(WRITE "${_record}" "# What the last `cmake --install` of this build did, for the uninstall target.
set(ORVANE_INSTALLED_DESTDIR \"${_destdir}\")
set(ORVANE_INSTALLED_PREFIX \"${_prefix}\")
set(ORVANE_INSTALLED_MADE_FOLDERS \"${ORVANE_MADE_FOLDERS}\")
")

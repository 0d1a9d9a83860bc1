# Removes what an install of this build put in place, as its record in
# -DRECORDS=<folder> (written by the install) says: every file it installed,
# under the DESTDIR it used, then the folders it made once they are empty.
# Nothing else is touched. Which install: the latest one made with the
# DESTDIR of this call, or the latest of all when DESTDIR is not set; so after
# a staged install and its uninstall, the next uninstall removes the install
# made before them.
file(GLOB _entries "${RECORDS}/*.cmake")
if(NOT _entries)
  message(FATAL_ERROR "Nothing to uninstall: no install of this build is recorded in ${RECORDS} "
                      "(run cmake --install first)")
endif()
string(REGEX REPLACE "/+$" "" _wanted "$ENV{DESTDIR}")
set(_chosen "")
set(_chosen_number -1)
set(_known "")
foreach(_entry IN LISTS _entries)
  get_filename_component(_number "${_entry}" NAME_WE)
  include("${_entry}")
  string(APPEND _known "\n  DESTDIR=\"${ORVANE_INSTALLED_DESTDIR}\", prefix ${ORVANE_INSTALLED_PREFIX}")
  if((NOT DEFINED ENV{DESTDIR} OR ORVANE_INSTALLED_DESTDIR STREQUAL _wanted) AND _number GREATER _chosen_number)
    set(_chosen "${_entry}")
    set(_chosen_number ${_number})
  endif()
endforeach()
if(NOT _chosen)
  message(FATAL_ERROR "No install of this build went to DESTDIR=\"$ENV{DESTDIR}\": nothing removed. "
                      "Its installs:${_known}\nRun the uninstall with the DESTDIR of the one to remove "
                      "(none, or empty, for an install without DESTDIR).")
endif()
include("${_chosen}")
set(_root "${ORVANE_INSTALLED_DESTDIR}")

foreach(_file IN LISTS ORVANE_INSTALLED_FILES)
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
file(REMOVE "${_chosen}")

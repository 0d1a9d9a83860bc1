# orvane_manpage_names(SOURCE VAR): the names a page's NAME section gives,
# "name, name - what they do", as a list in VAR.
function(orvane_manpage_names source var)
  file(READ ${source} _text)
  string(FIND "${_text}" "# NAME\n\n" _at)
  string(FIND "${_text}" " -" _dash)
  if(NOT _at EQUAL 0 OR _dash LESS 0)
    message(FATAL_ERROR "${source}: does not begin with a \"# NAME\" section of the form "
                        "\"name, name - what they do\"")
  endif()
  math(EXPR _length "${_dash} - 8")
  string(SUBSTRING "${_text}" 8 ${_length} _names)
  string(REGEX REPLACE "[ \n]+" "" _names "${_names}")
  string(REPLACE "," ";" _names "${_names}")
  set(${var} ${_names} PARENT_SCOPE)
endfunction()

# As a script, prints the names every page gives, one a line, for the check
# that the reference documents each function:
#   cmake -DPAGES="a.md;b.md" -P manpage_names.cmake
if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  foreach(_page IN LISTS PAGES)
    orvane_manpage_names(${_page} _names)
    foreach(_name IN LISTS _names)
      message(STATUS "${_name}")
    endforeach()
  endforeach()
endif()

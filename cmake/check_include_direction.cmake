# Fails when a folder of the program includes a folder it is not built on
# (cmake/layers.cmake): above it, or beside it, as one stage another.
# Dependencies run one way, from run/ down to dos/. What the per-folder link
# checks cannot see (a type, a macro, a template) is held here; every build
# runs it. Run with -DSOURCE_DIR=<the repository>.
#
# Every spelling of an include counts ("#  include", indented, <folder/x.h>
# as well as quotes), in every file of a folder and its subfolders, .inc
# files too. A path with ".." or a backslash, an include the preprocessor
# computes, and a quoted include of a folder that is no folder of the
# program are refused; so is a top-level folder with sources that is none of
# the program's and none of those beside it.

cmake_minimum_required(VERSION 3.25)

# The folders and what each may see: cmake/layers.cmake.
include("${CMAKE_CURRENT_LIST_DIR}/layers.cmake")
set(layers ${DTW_LAYER_FOLDERS})
# Beside the program: none of it includes these, but the tests beside the
# code take the one fake platform and the board helpers from tests/support/.
set(outside tests bench fuzz examples doc cmake)
set(source_globs *.h *.hpp *.cpp *.cc *.inc *.ipp)

set(violations "")

# Unknown top-level folders: a folder with sources must be one of the above.
file(GLOB top_entries RELATIVE "${SOURCE_DIR}" "${SOURCE_DIR}/*")
foreach(entry IN LISTS top_entries)
  if(NOT IS_DIRECTORY "${SOURCE_DIR}/${entry}" OR entry MATCHES "^(\\.|build$|scratch$)")
    continue()
  endif()
  if(entry IN_LIST layers OR entry IN_LIST outside)
    continue()
  endif()
  set(globs)
  foreach(glob IN LISTS source_globs)
    list(APPEND globs "${SOURCE_DIR}/${entry}/${glob}")
  endforeach()
  file(GLOB_RECURSE strays ${globs})
  foreach(stray IN LISTS strays)
    file(RELATIVE_PATH shown "${SOURCE_DIR}" "${stray}")
    string(APPEND violations "  ${shown}: in a top-level folder that is no layer of the program\n")
  endforeach()
endforeach()

foreach(folder IN LISTS layers)
  set(globs)
  foreach(glob IN LISTS source_globs)
    list(APPEND globs "${SOURCE_DIR}/${folder}/${glob}")
  endforeach()
  file(GLOB_RECURSE sources ${globs})
  foreach(source IN LISTS sources)
    file(RELATIVE_PATH shown "${SOURCE_DIR}" "${source}")
    file(STRINGS "${source}" includes REGEX "^[ \t]*#[ \t]*include")
    foreach(line IN LISTS includes)
      # A ";" in a line's comment splits it into list items: only the first
      # is the include.
      if(NOT line MATCHES "^[ \t]*#[ \t]*include")
        continue()
      endif()
      if(NOT line MATCHES "^[ \t]*#[ \t]*include[ \t]*([<\"])([^\">]*)[\">]")
        string(APPEND violations "  ${shown}: ${line} (an include no check can follow)\n")
        continue()
      endif()
      set(quoted OFF)
      if(CMAKE_MATCH_1 STREQUAL "\"")
        set(quoted ON)
      endif()
      set(path "${CMAKE_MATCH_2}")
      if(path MATCHES "\\\\" OR path MATCHES "(^|/)\\.\\.(/|$)")
        string(APPEND violations "  ${shown}: ${line} (a path with .. or \\)\n")
        continue()
      endif()
      if(NOT path MATCHES "/")
        # A file beside this one, or a header of the host's.
        continue()
      endif()
      string(REGEX REPLACE "/.*" "" target "${path}")
      if(target STREQUAL "tests")
        # The tests beside the code set their cases up with the one fake
        # platform and the board helpers.
        if(NOT source MATCHES "_test\\.cpp$" OR NOT path MATCHES "^tests/support/")
          string(APPEND violations "  ${shown}: ${line} (the tests' code)\n")
        endif()
        continue()
      endif()
      if(target IN_LIST outside)
        string(APPEND violations "  ${shown}: ${line} (a folder beside the program)\n")
        continue()
      endif()
      if(NOT target IN_LIST layers)
        # <gtest/gtest.h> and the like; a quoted one is meant to be ours.
        if(quoted)
          string(APPEND violations "  ${shown}: ${line} (no folder of the program)\n")
        endif()
        continue()
      endif()
      if(target STREQUAL folder)
        continue()
      endif()
      if(NOT target IN_LIST DTW_BELOW_${folder})
        string(APPEND violations "  ${shown}: ${line} (${target}/ is not below ${folder}/)\n")
      endif()
    endforeach()
  endforeach()
endforeach()

if(violations)
  # The rule, with what each folder may see, then every include against it.
  set(rule "")
  foreach(folder IN LISTS layers)
    string(REPLACE ";" " " below "${DTW_BELOW_${folder}}")
    if(below STREQUAL "")
      set(below "(nothing of the program)")
    endif()
    string(APPEND rule "  ${folder}/ sees ${below}\n")
  endforeach()
  message(FATAL_ERROR "The layer rule: a folder includes only its own headers and those of "
                      "the folders below it (cmake/layers.cmake):\n${rule}"
                      "Includes against it:\n${violations}")
endif()

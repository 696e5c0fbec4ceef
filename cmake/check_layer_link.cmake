# Runs the link of a program that holds one folder of the program and the
# folders below it alone (a folder's link check, or the unit tests beside
# its code), and where the link fails on symbols none of them defines, says
# which file calls out of them and the rule it breaks, below the linker's
# own words. The build sets it as the link's launcher:
#   cmake -DFOLDER=<folder> -DBELOW=<a,b,...> -DTARGET=<program> -P check_layer_link.cmake -- <link command>

cmake_minimum_required(VERSION 3.25)

set(command)
set(taking OFF)
math(EXPR last "${CMAKE_ARGC} - 1")
foreach(i RANGE ${last})
  if(taking)
    list(APPEND command "${CMAKE_ARGV${i}}")
  elseif(CMAKE_ARGV${i} STREQUAL "--")
    set(taking ON)
  endif()
endforeach()

execute_process(COMMAND ${command} RESULT_VARIABLE code OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(code EQUAL 0)
  if(NOT out STREQUAL "")
    message("${out}")
  endif()
  return()
endif()

# The source of an object file: a member of a folder's library
# (libdtw_<folder>.a(name.cpp.o)), an object of the program
# (CMakeFiles/<program>.dir/<path>.cpp.o), or the source made for one of
# the folder's headers (link-check/<folder>/<header>.cpp.o).
function(source_of object result)
  set(folder "${FOLDER}")
  if(object MATCHES "libdtw_([a-z0-9_]+)\\.a\\((.*)\\)$")
    set(folder "${CMAKE_MATCH_1}")
    set(object "${CMAKE_MATCH_2}")
  endif()
  string(REGEX REPLACE "\\.o(bj)?$" "" source "${object}")
  string(REGEX REPLACE "^.*\\.dir/" "" source "${source}")
  string(REGEX REPLACE "^link-check/[^/]+/" "" source "${source}")
  string(REGEX REPLACE "\\.h\\.cpp$" ".h" source "${source}")
  if(NOT source MATCHES "/")
    set(source "${folder}/${source}")
  endif()
  set(${result} "${source}" PARENT_SCOPE)
endfunction()

# GNU ld: "<object>: in function `f':" then "...: undefined reference to `g'".
# lld: "undefined symbol: g" then ">>> referenced by ..." and ">>>  <object>:(f)".
set(calls "")
set(object "")
set(symbol "")
string(REPLACE "\n" ";" lines "${out}")
foreach(line IN LISTS lines)
  # (A failed MATCHES clears the match: one test a branch.)
  if(line MATCHES "(libdtw_[a-z0-9_]+\\.a\\([^()]+\\.o(bj)?\\)): in function")
    set(object "${CMAKE_MATCH_1}")
  elseif(line MATCHES "([^ :()]+\\.o(bj)?): in function")
    set(object "${CMAKE_MATCH_1}")
  elseif(line MATCHES "undefined reference to [`']([^']*)'")
    set(symbol "${CMAKE_MATCH_1}")
    # An object on the line itself: "<object>:<source>:(.text+0x1): undefined ..."
    if(line MATCHES "(libdtw_[a-z0-9_]+\\.a\\([^()]+\\.o(bj)?\\)):[^ ]*: undefined")
      set(object "${CMAKE_MATCH_1}")
    elseif(line MATCHES "([^ :()]+\\.o(bj)?):[^ ]*: undefined")
      set(object "${CMAKE_MATCH_1}")
    endif()
    source_of("${object}" source)
    string(APPEND calls "  ${source}: ${symbol}\n")
  elseif(line MATCHES "undefined symbol: (.*)$")
    set(symbol "${CMAKE_MATCH_1}")
  elseif(line MATCHES "^>>> +([^ :(]+\\.o(bj)?)(:| in archive )")
    source_of("${CMAKE_MATCH_1}" source)
    string(APPEND calls "  ${source}: ${symbol}\n")
  endif()
endforeach()
message("${out}")
string(REPLACE "," " " below "${BELOW}")
if(below STREQUAL "")
  set(below "nothing of the program")
endif()
if(calls STREQUAL "")
  set(calls "  (the linker's words above name none)\n")
endif()
message(FATAL_ERROR "The layer rule: ${FOLDER}/ calls only its own code and that of the folders "
                    "below it (${below}; cmake/layers.cmake). ${TARGET} holds those alone; "
                    "calls to code outside them:\n${calls}")

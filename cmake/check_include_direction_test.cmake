# The include check against small trees: one that keeps the direction, and
# one per way of breaking it, each of which the check must refuse; then
# against the program's own tree, which it must pass, and a copy of it where
# one real header of each folder includes a real header of every folder it
# may not see, each of which it must name. Run with
# -DCHECK=<check_include_direction.cmake> -DSCRATCH=<an empty folder to use>
# -DSOURCE_DIR=<the repository>.

cmake_minimum_required(VERSION 3.25)

# A tree that keeps the direction: a folder includes itself and below, the
# build's generated title, a header of the host's, and a test beside the
# code the fake platform.
function(write_good_tree root)
  file(REMOVE_RECURSE "${root}")
  file(WRITE "${root}/dos/codes.h" "#pragma once\n#include <cstdint>\n")
  file(WRITE "${root}/platform/platform.h" "#pragma once\n#include \"dos/codes.h\"\n")
  file(WRITE "${root}/screen/screen_layout.h"
       "#pragma once\n#include \"screen/title.h\"  // made by the build; not here\n")
  file(WRITE "${root}/store/store.h"
       "#pragma once\n#include \"platform/platform.h\"  // the seam; a \";\" in a comment\n")
  file(WRITE "${root}/store/store_test.cpp"
       "#include <gtest/gtest.h>\n#include \"store/store.h\"\n#include \"tests/support/fake.h\"\n")
  file(WRITE "${root}/listing/listing.h" "#pragma once\n#include <store/store.h>\n")
  file(WRITE "${root}/run/run.h" "#pragma once\n#include \"listing/listing.h\"\n")
  file(WRITE "${root}/tests/support/fake.h" "#pragma once\n#include \"run/run.h\"\n")
  file(WRITE "${root}/cmake/probe.cpp" "int main() { return 0; }\n")
endfunction()

function(run_check root result)
  execute_process(COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${root} -P ${CHECK}
                  RESULT_VARIABLE code OUTPUT_VARIABLE out ERROR_VARIABLE out)
  set(${result} ${code} PARENT_SCOPE)
  set(check_output "${out}" PARENT_SCOPE)
endfunction()

set(good "${SCRATCH}/good")
write_good_tree("${good}")
run_check("${good}" code)
if(NOT code EQUAL 0)
  message(FATAL_ERROR "a tree that keeps the direction was refused:\n${check_output}")
endif()

# <case>|<file written into a good tree>|<its text>
set(bad_cases
    "parent path|store/up.h|#include \"../listing/listing.h\"\n"
    "angle brackets|store/up.h|#include <listing/listing.h>\n"
    "spaced directive|store/up.h|#  include \"listing/listing.h\"\n"
    "indented directive|store/up.h|   #include \"run/run.h\"\n"
    "header in a subfolder|store/deep/up.h|#include \"run/run.h\"\n"
    "an .inc file|store/table.inc|#include \"listing/listing.h\"\n"
    "one stage includes another|counting/scan.cpp|#include \"listing/listing.h\"\n"
    "a test beside the code includes above its folder|store/up_test.cpp|#include \"run/run.h\"\n"
    "the program includes the tests|store/up.cpp|#include \"tests/support/fake.h\"\n"
    "a folder beside the program|store/up.cpp|#include \"cmake/probe.cpp\"\n"
    "a quoted folder that is no folder of the program|store/up.h|#include \"widgets/w.h\"\n"
    "a computed include|store/up.h|#include STORE_HEADER\n"
    "a backslash|store/up.h|#include \"listing\\\\listing.h\"\n"
    "an unknown top-level folder|widgets/w.cpp|#include \"dos/codes.h\"\n")
foreach(bad IN LISTS bad_cases)
  string(REPLACE "|" ";" bad "${bad}")
  list(GET bad 0 name)
  list(GET bad 1 file)
  list(GET bad 2 text)
  set(root "${SCRATCH}/bad")
  write_good_tree("${root}")
  file(WRITE "${root}/${file}" "${text}")
  run_check("${root}" code)
  if(code EQUAL 0)
    message(SEND_ERROR "the check let through ${name} (${file}: ${text})")
  elseif(NOT check_output MATCHES "${file}")
    message(SEND_ERROR "the check refused ${name} without naming ${file}:\n${check_output}")
  endif()
endforeach()

# The program's own tree.
run_check("${SOURCE_DIR}" code)
if(NOT code EQUAL 0)
  message(SEND_ERROR "the program's own tree was refused:\n${check_output}")
endif()

# A copy of its folders, each planted with includes of the folders it may
# not see (the folders from the list the build takes too).
get_filename_component(check_dir "${CHECK}" DIRECTORY)
include("${check_dir}/layers.cmake")
set(root "${SCRATCH}/real")
file(REMOVE_RECURSE "${root}")
foreach(folder IN LISTS DTW_LAYER_FOLDERS)
  file(COPY "${SOURCE_DIR}/${folder}" DESTINATION "${root}")
  file(GLOB headers RELATIVE "${root}" "${root}/${folder}/*.h")
  list(SORT headers)
  list(GET headers 0 header_of_${folder})
endforeach()
set(expected)
foreach(folder IN LISTS DTW_LAYER_FOLDERS)
  set(planted "")
  foreach(other IN LISTS DTW_LAYER_FOLDERS)
    if(other STREQUAL folder OR other IN_LIST DTW_BELOW_${folder})
      continue()
    endif()
    string(APPEND planted "#include \"${header_of_${other}}\"\n")
    list(APPEND expected "${header_of_${folder}}: #include \"${header_of_${other}}\"")
  endforeach()
  file(APPEND "${root}/${header_of_${folder}}" "${planted}")
endforeach()
run_check("${root}" code)
if(code EQUAL 0)
  message(SEND_ERROR "the check let through every include planted in the program's tree")
endif()
foreach(line IN LISTS expected)
  string(FIND "${check_output}" "${line}" at)
  if(at EQUAL -1)
    message(SEND_ERROR "the check did not name ${line}")
  endif()
endforeach()
list(LENGTH expected planted_count)
if(planted_count LESS 10)
  message(SEND_ERROR "only ${planted_count} includes planted: cmake/layers.cmake not read?")
endif()
file(REMOVE_RECURSE "${SCRATCH}")

# Fails when a folder of the program includes a folder above it, or one of
# the three stages includes another: dependencies run one way, from run/
# down to dos/. Run with -DSOURCE_DIR=<the repository>.

# Level of each folder; the stages share one level and may not see each other.
set(index 0)
foreach(folders IN ITEMS dos formats platform context recordfiles sharedtext store stages run)
  if(folders STREQUAL "stages")
    foreach(stage IN ITEMS counting listing bulletin)
      set(level_${stage} ${index})
    endforeach()
  else()
    set(level_${folders} ${index})
  endif()
  math(EXPR index "${index} + 1")
endforeach()

set(violations "")
foreach(folder IN ITEMS dos formats platform context recordfiles sharedtext store counting listing bulletin run)
  file(GLOB sources "${SOURCE_DIR}/${folder}/*.h" "${SOURCE_DIR}/${folder}/*.cpp")
  foreach(source IN LISTS sources)
    file(STRINGS "${source}" includes REGEX "^#include \"[a-z]+/")
    foreach(line IN LISTS includes)
      string(REGEX REPLACE "^#include \"([a-z]+)/.*" "\\1" target "${line}")
      if(target STREQUAL folder OR NOT DEFINED level_${target})
        continue()
      endif()
      # A test beside the code may set its case up with what the folder's
      # callers use, but never with the run sequence.
      if(source MATCHES "_test\\.cpp$" AND NOT target STREQUAL "run")
        continue()
      endif()
      if(NOT level_${target} LESS level_${folder})
        file(RELATIVE_PATH shown "${SOURCE_DIR}" "${source}")
        string(APPEND violations "  ${shown}: ${line}\n")
      endif()
    endforeach()
  endforeach()
endforeach()

if(violations)
  message(FATAL_ERROR "includes against the direction run/ -> stages -> store -> sharedtext -> recordfiles -> context -> platform -> formats -> dos:\n${violations}")
endif()

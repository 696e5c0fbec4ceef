# make_confer as a sysop setting up a board meets it: --help prints the
# description's syntax, a listing folder without its closing backslash is
# refused (naming the file it would come to) unless --allow-no-backslash is
# given, the sample board's description makes all 200 slots, and a slot
# goes on being filled when more slots are named after it began.
# Usage: cmake -DMAKE_CONFER=... -DSAMPLE=... -DSCRATCH=... -P check_make_confer.cmake
file(REMOVE_RECURSE ${SCRATCH})
file(MAKE_DIRECTORY ${SCRATCH})

execute_process(COMMAND ${MAKE_CONFER} --help RESULT_VARIABLE status OUTPUT_VARIABLE help)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "make_confer --help exited ${status}")
endif()
foreach(statement IN ITEMS "slots N" "slot K" "path0 PATH" "listing J PATH [keep]" "count N"
                           "keep J" "raw OFFSET HH..." "--allow-no-backslash")
  string(FIND "${help}" "${statement}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "make_confer --help does not name '${statement}':\n${help}")
  endif()
endforeach()

file(WRITE ${SCRATCH}/missing.txt "slot 1\n  path0 C:\\BBS\\MAIN\\\n  listing 1 C:\\F1\n")
execute_process(COMMAND ${MAKE_CONFER} ${SCRATCH}/missing.txt ${SCRATCH}/missing.cfg
                RESULT_VARIABLE status ERROR_VARIABLE said)
if(status EQUAL 0 OR EXISTS ${SCRATCH}/missing.cfg)
  message(FATAL_ERROR "a listing folder without its backslash was taken: ${status}")
endif()
string(FIND "${said}" "missing.txt:3: " at_line)
string(FIND "${said}" "C:\\F1DIR1.TXT" at_name)
if(at_line EQUAL -1 OR at_name EQUAL -1)
  message(FATAL_ERROR "the refusal names neither the line nor the listing it would be: ${said}")
endif()

foreach(case IN ITEMS "--allow-no-backslash;${SCRATCH}/missing.txt" "${SAMPLE}")
  execute_process(COMMAND ${MAKE_CONFER} ${case} ${SCRATCH}/made.cfg RESULT_VARIABLE status
                  ERROR_VARIABLE said)
  file(SIZE ${SCRATCH}/made.cfg size)
  if(NOT status EQUAL 0 OR NOT size EQUAL 143600)
    message(FATAL_ERROR "make_confer ${case}: exit ${status}, ${size} bytes: ${said}")
  endif()
  file(REMOVE ${SCRATCH}/made.cfg)
endforeach()
# More slots named after a slot's statements have begun: the statements
# after it still fill that slot (its listing count, at offset 687).
file(WRITE ${SCRATCH}/grown.txt "slot 1\n  path0 C:\\BBS\\MAIN\\\nslots 250\n  count 3\n")
execute_process(COMMAND ${MAKE_CONFER} ${SCRATCH}/grown.txt ${SCRATCH}/grown.cfg
                RESULT_VARIABLE status ERROR_VARIABLE said)
if(NOT status EQUAL 0 OR NOT EXISTS ${SCRATCH}/grown.cfg)
  message(FATAL_ERROR "slots grown mid-slot: exit ${status}: ${said}")
endif()
file(SIZE ${SCRATCH}/grown.cfg size)
file(READ ${SCRATCH}/grown.cfg count OFFSET 687 LIMIT 1 HEX)
if(NOT size EQUAL 179500 OR NOT count STREQUAL "03")
  message(FATAL_ERROR "slots grown mid-slot: ${size} bytes, slot 1's listing count ${count}")
endif()
file(REMOVE_RECURSE ${SCRATCH})

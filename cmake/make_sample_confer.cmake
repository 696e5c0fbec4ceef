# Makes the sample board's CONFER.CFG with the build's own make_confer. In a
# cross build that program runs under Wine (RUN), where a program now and
# then loses Wine's server under load before its first instruction: a failed
# try there is made once more.
# Usage: cmake [-DRUN=...] -DMAKE_CONFER=... -DDESCRIPTION=... -DOUTPUT=...
#              -P make_sample_confer.cmake
execute_process(COMMAND ${RUN} ${MAKE_CONFER} ${DESCRIPTION} ${OUTPUT} RESULT_VARIABLE status)
if(NOT status EQUAL 0 AND RUN)
  message(STATUS "make_confer under Wine failed (${status}); trying once more")
  execute_process(COMMAND ${RUN} ${MAKE_CONFER} ${DESCRIPTION} ${OUTPUT} RESULT_VARIABLE status)
endif()
if(NOT status EQUAL 0)
  message(FATAL_ERROR "make_confer ${DESCRIPTION} ${OUTPUT} failed: ${status}")
endif()

# A text file of the source tree as a Windows program (Notepad, cmd.exe, the
# Task Scheduler) reads it: CR LF line ends; a manual page rendered as plain
# text first (GROFF: the groff that renders it, unhyphenated, with no bold or
# underline overstrikes); UTF16: UTF-16LE with a byte order mark, as the Task
# Scheduler's own exports are (ICONV: the iconv that converts it).
# Usage: cmake -DINPUT=... -DOUTPUT=... [-DGROFF=...] [-DUTF16=ON -DICONV=...]
#              -P windows_text.cmake
if(GROFF)
  # -Wbreak: an example line wider than the page (the cron line) runs past
  # its margin, as in man(1); any other warning is a fault of the page.
  execute_process(COMMAND ${GROFF} -man -Tascii -rHY=0 -Wbreak -P-c -P-b -P-u -P-o ${INPUT}
                  OUTPUT_VARIABLE text ERROR_VARIABLE errors RESULT_VARIABLE status)
  if(NOT status EQUAL 0 OR NOT errors STREQUAL "")
    message(FATAL_ERROR "groff could not render ${INPUT}: ${status} ${errors}")
  endif()
  # What an overstrike the options above leave would still show: a
  # character, a backspace, and the character printed over it.
  string(ASCII 8 backspace)
  string(REGEX REPLACE ".${backspace}" "" text "${text}")
else()
  file(READ ${INPUT} text)
endif()
string(REPLACE "\r\n" "\n" text "${text}")
string(REPLACE "\n" "\r\n" text "${text}")
if(UTF16)
  string(ASCII 239 187 191 bom)
  file(WRITE ${OUTPUT}.utf8 "${bom}${text}")
  execute_process(COMMAND ${ICONV} -f UTF-8 -t UTF-16LE INPUT_FILE ${OUTPUT}.utf8
                  OUTPUT_FILE ${OUTPUT} RESULT_VARIABLE status)
  file(REMOVE ${OUTPUT}.utf8)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "iconv could not convert ${INPUT}: ${status}")
  endif()
else()
  file(WRITE ${OUTPUT} "${text}")
endif()

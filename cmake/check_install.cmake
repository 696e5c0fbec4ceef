# Installs a build into a scratch prefix and checks that each file a sysop is
# told about is where the man page and the README say.
# Usage: cmake -DBUILD_DIR=... -DPREFIX=... -P check_install.cmake
file(REMOVE_RECURSE ${PREFIX})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${PREFIX}
                RESULT_VARIABLE status OUTPUT_QUIET)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cmake --install ${BUILD_DIR} failed: ${status}")
endif()
set(doc ${PREFIX}/share/doc/downtallywarden)
foreach(file IN ITEMS bin/downtallywarden share/man/man1/downtallywarden.1.gz
                      bin/make_confer share/man/man1/make_confer.1.gz
                      share/bash-completion/completions/downtallywarden
                      share/doc/downtallywarden/README.md
                      share/doc/downtallywarden/copyright
                      share/doc/downtallywarden/changelog.Debian.gz
                      share/doc/downtallywarden/examples/board/CONFER.txt
                      share/doc/downtallywarden/examples/board/drive-c/BBS/udlog0.txt
                      share/doc/downtallywarden/examples/board/drive-c/BBS/FILES/UTIL/DIR1.TXT
                      share/doc/downtallywarden/examples/systemd/downtallywarden@.service
                      share/doc/downtallywarden/examples/systemd/downtallywarden@.timer)
  if(NOT EXISTS ${PREFIX}/${file})
    message(FATAL_ERROR "not installed: ${file}")
  endif()
endforeach()
# The service starts the program this install put in place, wherever that is.
file(STRINGS ${doc}/examples/systemd/downtallywarden@.service exec_start REGEX "^ExecStart=")
if(NOT exec_start MATCHES "^ExecStart=${PREFIX}/bin/downtallywarden( |$)")
  message(FATAL_ERROR "the service does not start ${PREFIX}/bin/downtallywarden: ${exec_start}")
endif()
# The sample runs as shipped only with its CONFER.CFG, all 200 slots of 718 bytes.
file(SIZE ${doc}/examples/board/drive-c/BBS/CONFER.CFG confer_size)
if(NOT confer_size EQUAL 143600)
  message(FATAL_ERROR "the sample's CONFER.CFG holds ${confer_size} bytes, not 200 slots")
endif()
file(REMOVE_RECURSE ${PREFIX})

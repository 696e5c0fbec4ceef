# Installing and packaging: `cmake --install` and `cpack` in a release build.
#   Linux:   bin/downtallywarden, the man page, and under share/doc/downtallywarden/
#            the README, the sample board (with its CONFER.CFG made) and the systemd
#            units; `cpack -G DEB` makes downtallywarden_<version>-1_<arch>.deb.
#   Windows: downtallywarden.exe and the README; `cpack -G ZIP` makes
#            downtallywarden-<version>-win64.zip.
# <version> is project()'s in the top CMakeLists.txt, the one the program's
# title shows (cmake/title.h.in).
# Included at the end of the top CMakeLists.txt, after the program's targets.

cmake_path(GET CMAKE_CURRENT_LIST_DIR PARENT_PATH DTW_PACKAGING_ROOT)

set(DTW_PACKAGE_MAINTAINER "downtallywarden maintainers <maintainers@downtallywarden.invalid>"
    CACHE STRING "The Maintainer field of the .deb: whoever builds and hands out the package")

include(GNUInstallDirs)

if(WIN32)
  # One folder to unpack beside the board: the program and its README.
  install(TARGETS downtallywarden RUNTIME DESTINATION .)
  install(FILES ${DTW_PACKAGING_ROOT}/README.md DESTINATION .)
else()
  install(TARGETS downtallywarden RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(FILES ${DTW_PACKAGING_ROOT}/doc/downtallywarden.1
          DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  install(FILES ${DTW_PACKAGING_ROOT}/README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
  install(DIRECTORY ${DTW_PACKAGING_ROOT}/examples/systemd
          DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)

  # The sample board ships ready to run on a copy: make_confer is a developer's
  # tool and is not installed, so its CONFER.CFG is made here, at build time,
  # and installed where the board's home (C:\BBS) is. A CONFER.CFG left in the
  # source tree by hand is never shipped in its place.
  set(sample_confer ${CMAKE_CURRENT_BINARY_DIR}/sample-board/CONFER.CFG)
  add_custom_command(
    OUTPUT ${sample_confer}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_CURRENT_BINARY_DIR}/sample-board
    COMMAND make_confer ${DTW_PACKAGING_ROOT}/examples/board/CONFER.txt ${sample_confer}
    DEPENDS make_confer ${DTW_PACKAGING_ROOT}/examples/board/CONFER.txt
    COMMENT "Making the sample board's CONFER.CFG"
    VERBATIM)
  add_custom_target(sample_confer ALL DEPENDS ${sample_confer})
  install(DIRECTORY ${DTW_PACKAGING_ROOT}/examples/board
          DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples
          PATTERN CONFER.CFG EXCLUDE)
  install(FILES ${sample_confer}
          DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples/board/drive-c/BBS)
endif()

if(DTW_TESTS AND NOT WIN32)
  add_test(NAME Install
           COMMAND ${CMAKE_COMMAND} -DBUILD_DIR=${CMAKE_BINARY_DIR}
                   -DPREFIX=${CMAKE_CURRENT_BINARY_DIR}/install-check
                   -P ${DTW_PACKAGING_ROOT}/cmake/check_install.cmake)
  # groff exits 0 after a warning: any word from it is a fault of the page.
  find_program(DTW_GROFF groff)
  if(DTW_GROFF)
    add_test(NAME ManPage COMMAND ${DTW_GROFF} -man -ww -z ${DTW_PACKAGING_ROOT}/doc/downtallywarden.1)
    set_tests_properties(ManPage PROPERTIES FAIL_REGULAR_EXPRESSION ".")
  endif()
endif()

set(CPACK_PACKAGE_NAME downtallywarden)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT ${DTW_PACKAGE_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "nightly download counter for a multi-node DOS bulletin board")
set(CPACK_PACKAGE_DESCRIPTION
    "downtallywarden counts the downloads in the transfer logs of a DOS bulletin
board's nodes into its own count store, writes each downloaded file's count
under its entry in the board's file listings, and writes a top-20 bulletin
for the callers. It runs unattended, from cron or a systemd timer, while the
nodes are up; the board's files live in a host folder beside its emulated
nodes.")
set(CPACK_STRIP_FILES ON)
# A source package leaves out the build folders and git.
set(CPACK_SOURCE_IGNORE_FILES "/[.]git/" "/[.]git$" "/build/" "/scratch/")

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${DTW_PACKAGE_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
# Depends: from the libraries the binary links (dpkg-shlibdeps, in dpkg-dev).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)

if(WIN32)
  set(CPACK_GENERATOR ZIP)
  if(CMAKE_SIZEOF_VOID_P EQUAL 8)
    set(CPACK_PACKAGE_FILE_NAME downtallywarden-${PROJECT_VERSION}-win64)
  else()
    set(CPACK_PACKAGE_FILE_NAME downtallywarden-${PROJECT_VERSION}-win32)
  endif()
else()
  set(CPACK_GENERATOR DEB)
endif()
include(CPack)

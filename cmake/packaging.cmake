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
  # Every folder made rwxr-xr-x whatever the umask of the build: the .deb
  # takes them as they are.
  set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE
      GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
  install(TARGETS downtallywarden RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(FILES ${DTW_PACKAGING_ROOT}/README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})

  # The man page and the changelog compressed as Debian ships them (gzip -9n:
  # no name and no time stamp in the file, so a build makes the same bytes),
  # and the copyright in the machine-readable form, where the .deb's users
  # and lintian look for them.
  set(dtw_doc_build ${CMAKE_CURRENT_BINARY_DIR}/packaged-doc)
  set(DTW_DEBIAN_VERSION ${PROJECT_VERSION}-1)
  configure_file(${DTW_PACKAGING_ROOT}/cmake/debian/changelog.in ${dtw_doc_build}/changelog.Debian
                 @ONLY)
  find_program(DTW_GZIP gzip REQUIRED)
  add_custom_command(
    OUTPUT ${dtw_doc_build}/downtallywarden.1.gz ${dtw_doc_build}/changelog.Debian.gz
    COMMAND ${DTW_GZIP} -9nc ${DTW_PACKAGING_ROOT}/doc/downtallywarden.1 >
            ${dtw_doc_build}/downtallywarden.1.gz
    COMMAND ${DTW_GZIP} -9nc ${dtw_doc_build}/changelog.Debian > ${dtw_doc_build}/changelog.Debian.gz
    DEPENDS ${DTW_PACKAGING_ROOT}/doc/downtallywarden.1 ${dtw_doc_build}/changelog.Debian
    COMMENT "Compressing the man page and the changelog")
  add_custom_target(packaged_doc ALL DEPENDS ${dtw_doc_build}/downtallywarden.1.gz
                                             ${dtw_doc_build}/changelog.Debian.gz)
  install(FILES ${dtw_doc_build}/downtallywarden.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  install(FILES ${dtw_doc_build}/changelog.Debian.gz ${DTW_PACKAGING_ROOT}/cmake/debian/copyright
          DESTINATION ${CMAKE_INSTALL_DOCDIR})

  # The systemd units, the service's ExecStart naming the program where this
  # install puts it: made when installing, since the prefix is known then
  # (cmake --install --prefix, or /usr for the .deb).
  install(FILES ${DTW_PACKAGING_ROOT}/examples/systemd/downtallywarden@.timer
          DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples/systemd)
  set(dtw_unit_in ${DTW_PACKAGING_ROOT}/examples/systemd/downtallywarden@.service.in)
  set(dtw_unit_out ${CMAKE_CURRENT_BINARY_DIR}/systemd/downtallywarden@.service)
  install(CODE "
    cmake_path(ABSOLUTE_PATH CMAKE_INSTALL_PREFIX NORMALIZE OUTPUT_VARIABLE dtw_prefix)
    if(IS_ABSOLUTE \"${CMAKE_INSTALL_BINDIR}\")
      set(DTW_INSTALLED_PROGRAM \"${CMAKE_INSTALL_BINDIR}/downtallywarden\")
    else()
      set(DTW_INSTALLED_PROGRAM \"\${dtw_prefix}/${CMAKE_INSTALL_BINDIR}/downtallywarden\")
    endif()
    configure_file(\"${dtw_unit_in}\" \"${dtw_unit_out}\" @ONLY)
    file(INSTALL DESTINATION \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_DOCDIR}/examples/systemd\"
         TYPE FILE FILES \"${dtw_unit_out}\")")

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
# Files and folders in the .deb with the modes they were installed with.
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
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

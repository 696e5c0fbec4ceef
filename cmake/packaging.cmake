# Installing and packaging: `cmake --install` and `cpack` in a release build.
#   Linux:   bin/downtallywarden and bin/make_confer, their man pages, the bash
#            completion, and under share/doc/downtallywarden/ the README, the
#            copyright, the sample board (with its CONFER.CFG made) and the
#            systemd units; `cpack -G DEB` makes downtallywarden_<version>-1_<arch>.deb.
#   Windows: downtallywarden.exe and make_confer.exe, the README, LICENSE and
#            both manual pages as plain text, the sample board and the nightly
#            task for the Task Scheduler; `cpack -G ZIP` makes
#            downtallywarden-<version>-win64.zip.
# <version> is project()'s in the top CMakeLists.txt, the one the program's
# title shows (cmake/title.h.in).
# Included at the end of the top CMakeLists.txt, after the program's targets.

cmake_path(GET CMAKE_CURRENT_LIST_DIR PARENT_PATH DTW_PACKAGING_ROOT)

set(DTW_PACKAGE_MAINTAINER "downtallywarden maintainers <maintainers@downtallywarden.invalid>"
    CACHE STRING "The Maintainer field of the .deb: whoever builds and hands out the package")

include(GNUInstallDirs)

# The sample board ships ready to run on a copy: its CONFER.CFG is made
# here, at build time, by the build's make_confer (under Wine in a cross
# build), and installed where the board's home (C:\BBS) is. A CONFER.CFG left
# in the source tree by hand is never shipped in its place.
set(sample_confer ${CMAKE_CURRENT_BINARY_DIR}/sample-board/CONFER.CFG)
set(sample_description ${DTW_PACKAGING_ROOT}/examples/board/CONFER.txt)
set(make_confer_run "")
set(make_confer_paths "")
if(CMAKE_CROSSCOMPILING)
  set(make_confer_run ${CMAKE_CROSSCOMPILING_EMULATOR})
  set(make_confer_paths ${DTW_WINE_DRIVE})
endif()
add_custom_command(
  OUTPUT ${sample_confer}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_CURRENT_BINARY_DIR}/sample-board
  COMMAND ${CMAKE_COMMAND} "-DRUN=${make_confer_run}" -DMAKE_CONFER=$<TARGET_FILE:make_confer>
          -DDESCRIPTION=${make_confer_paths}${sample_description}
          -DOUTPUT=${make_confer_paths}${sample_confer}
          -P ${DTW_PACKAGING_ROOT}/cmake/make_sample_confer.cmake
  DEPENDS make_confer ${sample_description} ${DTW_PACKAGING_ROOT}/cmake/make_sample_confer.cmake
  COMMENT "Making the sample board's CONFER.CFG"
  VERBATIM)
add_custom_target(sample_confer ALL DEPENDS ${sample_confer})

if(WIN32)
  # One folder to unpack: the two programs, what a Windows sysop reads (the
  # README, the license and the manual pages as plain text with CR LF line
  # ends), the sample board, and the nightly task: nightly.cmd and the Task
  # Scheduler's nightly-task.xml (in UTF-16, as the Task Scheduler writes
  # its own). Rendered on the build host: groff and iconv (Debian's
  # groff-base and libc-bin, which tests/windows/run-under-wine.sh installs).
  install(TARGETS downtallywarden make_confer RUNTIME DESTINATION .)
  find_program(DTW_GROFF groff)
  find_program(DTW_ICONV iconv)
  if(NOT DTW_GROFF OR NOT DTW_ICONV)
    message(FATAL_ERROR "the Windows package's manual pages and task need groff and iconv on "
                        "the build host: install groff-base")
  endif()
  set(dtw_windows_text ${CMAKE_CURRENT_BINARY_DIR}/windows-text)
  set(dtw_windows_texts)
  # <output>:<source>:<how>, how being text, manual or utf16.
  foreach(item IN ITEMS README.txt:README.md:text LICENSE:LICENSE:text
                        downtallywarden.txt:doc/downtallywarden.1:manual
                        make_confer.txt:doc/make_confer.1:manual
                        nightly.cmd:examples/windows/nightly.cmd:text
                        nightly-task.xml:examples/windows/nightly-task.xml:utf16)
    string(REPLACE ":" ";" item ${item})
    list(GET item 0 output)
    list(GET item 1 source)
    list(GET item 2 how)
    set(how_options)
    if(how STREQUAL "manual")
      set(how_options -DGROFF=${DTW_GROFF})
    elseif(how STREQUAL "utf16")
      set(how_options -DUTF16=ON -DICONV=${DTW_ICONV})
    endif()
    add_custom_command(
      OUTPUT ${dtw_windows_text}/${output}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${dtw_windows_text}
      COMMAND ${CMAKE_COMMAND} -DINPUT=${DTW_PACKAGING_ROOT}/${source}
              -DOUTPUT=${dtw_windows_text}/${output} ${how_options}
              -P ${DTW_PACKAGING_ROOT}/cmake/windows_text.cmake
      DEPENDS ${DTW_PACKAGING_ROOT}/${source} ${DTW_PACKAGING_ROOT}/cmake/windows_text.cmake
      VERBATIM)
    list(APPEND dtw_windows_texts ${dtw_windows_text}/${output})
  endforeach()
  add_custom_target(windows_text ALL DEPENDS ${dtw_windows_texts})
  install(FILES ${dtw_windows_texts} DESTINATION .)
  install(DIRECTORY ${DTW_PACKAGING_ROOT}/examples/board DESTINATION . PATTERN CONFER.CFG EXCLUDE)
  install(FILES ${sample_confer} DESTINATION board/drive-c/BBS)
else()
  # Every folder made rwxr-xr-x whatever the umask of the build: the .deb
  # takes them as they are.
  set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE
      GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
  install(TARGETS downtallywarden make_confer RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(FILES ${DTW_PACKAGING_ROOT}/README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
  install(FILES ${DTW_PACKAGING_ROOT}/doc/bash-completion/downtallywarden
          DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)

  # The man pages and the changelog compressed as Debian ships them (gzip -9n:
  # no name and no time stamp in the file, so a build makes the same bytes),
  # and the copyright in the machine-readable form, where the .deb's users
  # and lintian look for them.
  set(dtw_doc_build ${CMAKE_CURRENT_BINARY_DIR}/packaged-doc)
  set(DTW_DEBIAN_VERSION ${PROJECT_VERSION}-1)
  configure_file(${DTW_PACKAGING_ROOT}/cmake/debian/changelog.in ${dtw_doc_build}/changelog.Debian
                 @ONLY)
  find_program(DTW_GZIP gzip REQUIRED)
  add_custom_command(
    OUTPUT ${dtw_doc_build}/downtallywarden.1.gz ${dtw_doc_build}/make_confer.1.gz
           ${dtw_doc_build}/changelog.Debian.gz
    COMMAND ${DTW_GZIP} -9nc ${DTW_PACKAGING_ROOT}/doc/downtallywarden.1 >
            ${dtw_doc_build}/downtallywarden.1.gz
    COMMAND ${DTW_GZIP} -9nc ${DTW_PACKAGING_ROOT}/doc/make_confer.1 >
            ${dtw_doc_build}/make_confer.1.gz
    COMMAND ${DTW_GZIP} -9nc ${dtw_doc_build}/changelog.Debian > ${dtw_doc_build}/changelog.Debian.gz
    DEPENDS ${DTW_PACKAGING_ROOT}/doc/downtallywarden.1 ${DTW_PACKAGING_ROOT}/doc/make_confer.1
            ${dtw_doc_build}/changelog.Debian
    COMMENT "Compressing the man pages and the changelog")
  add_custom_target(packaged_doc ALL DEPENDS ${dtw_doc_build}/downtallywarden.1.gz
                                             ${dtw_doc_build}/make_confer.1.gz
                                             ${dtw_doc_build}/changelog.Debian.gz)
  install(FILES ${dtw_doc_build}/downtallywarden.1.gz ${dtw_doc_build}/make_confer.1.gz
          DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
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
    foreach(page IN ITEMS downtallywarden make_confer)
      add_test(NAME ManPage.${page}
               COMMAND ${DTW_GROFF} -man -ww -z ${DTW_PACKAGING_ROOT}/doc/${page}.1)
      set_tests_properties(ManPage.${page} PROPERTIES FAIL_REGULAR_EXPRESSION ".")
    endforeach()
  endif()
  add_test(NAME BashCompletion
           COMMAND bash ${DTW_PACKAGING_ROOT}/cmake/check_bash_completion.sh
                   $<TARGET_FILE:downtallywarden>
                   ${DTW_PACKAGING_ROOT}/doc/bash-completion/downtallywarden)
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
nodes. make_confer, beside it, makes a board's CONFER.CFG from a readable
description, for a test board.")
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

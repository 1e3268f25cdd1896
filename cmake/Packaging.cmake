# What an install carries beside the renderer and the plug-in bundle (whose
# rules sit with their targets), and the packages CPack makes of it:
#   Linux build:   korva-lu_<version>_amd64.deb (/usr/bin/korva-lu, the bundle
#                  in /usr/lib/vst3, Korva-Lu.clap in /usr/lib/clap, the man
#                  page, copyright and changelog)
#   Windows build: Korva-Lu-<version>-windows-x64.zip (the Korva-Lu.vst3 folder,
#                  Korva-Lu.clap, README.txt, NOTICE.txt, LICENSE.txt)
set(KORVA_PACKAGING_DIR ${PROJECT_SOURCE_DIR}/packaging)

set(CPACK_PACKAGE_NAME korva-lu)
set(CPACK_PACKAGE_VENDOR Pellwick)
set(CPACK_PACKAGE_CONTACT "Pellwick <support@pellwick.com>")
set(CPACK_PACKAGE_HOMEPAGE_URL https://pellwick.com)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "beat-making VST3 and CLAP instrument and command-line renderer")
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_BINARY_DIR}/CPackChecks.cmake)
set(KORVA_MAN_PAGE "")

if(WIN32)
  configure_file(${KORVA_PACKAGING_DIR}/windows-README.txt.in ${CMAKE_BINARY_DIR}/packaging/README.txt @ONLY)
  install(FILES ${CMAKE_BINARY_DIR}/packaging/README.txt DESTINATION .)
  install(FILES ${PROJECT_SOURCE_DIR}/NOTICE DESTINATION . RENAME NOTICE.txt)
  install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION . RENAME LICENSE.txt)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_FILE_NAME Korva-Lu-${PROJECT_VERSION}-windows-x64)
else()
  set(KORVA_DOC_DIR share/doc/korva-lu)
  # The copyright file is the notice, pointing at Debian's copy of the licence
  # it names.
  file(READ ${PROJECT_SOURCE_DIR}/NOTICE KORVA_NOTICE)
  configure_file(${KORVA_PACKAGING_DIR}/copyright.in ${CMAKE_BINARY_DIR}/packaging/copyright @ONLY)
  install(FILES ${CMAKE_BINARY_DIR}/packaging/copyright DESTINATION ${KORVA_DOC_DIR})

  # Debian wants the changelog compressed, at the highest level and without a
  # time stamp in the gzip header.
  set(KORVA_CHANGELOG ${CMAKE_BINARY_DIR}/packaging/changelog.gz)
  add_custom_command(OUTPUT ${KORVA_CHANGELOG}
    COMMAND ${CMAKE_COMMAND} -E copy ${KORVA_PACKAGING_DIR}/changelog ${CMAKE_BINARY_DIR}/packaging/changelog
    COMMAND gzip -9nf ${CMAKE_BINARY_DIR}/packaging/changelog
    DEPENDS ${KORVA_PACKAGING_DIR}/changelog VERBATIM)
  add_custom_target(korva_changelog ALL DEPENDS ${KORVA_CHANGELOG})
  install(FILES ${KORVA_CHANGELOG} DESTINATION ${KORVA_DOC_DIR})

  # The man page is made from `korva-lu --help-all` by help2man, with the
  # sections --help has no room for.
  find_program(KORVA_HELP2MAN help2man)
  if(TARGET korva-lu AND KORVA_HELP2MAN)
    set(KORVA_MAN_PAGE ${CMAKE_BINARY_DIR}/packaging/korva-lu.1.gz)
    set(KORVA_MAN_SOURCE ${CMAKE_BINARY_DIR}/packaging/korva-lu.1)
    add_custom_command(OUTPUT ${KORVA_MAN_PAGE}
      COMMAND ${KORVA_HELP2MAN} --no-info --help-option=--help-all
        --version-string=${PROJECT_VERSION} --name=${CPACK_PACKAGE_DESCRIPTION_SUMMARY}
        --include=${KORVA_PACKAGING_DIR}/korva-lu.h2m --output=${KORVA_MAN_SOURCE}
        $<TARGET_FILE:korva-lu>
      COMMAND gzip -9nf ${KORVA_MAN_SOURCE}
      DEPENDS korva-lu ${KORVA_PACKAGING_DIR}/korva-lu.h2m VERBATIM)
    add_custom_target(korva_man_page ALL DEPENDS ${KORVA_MAN_PAGE})
    install(FILES ${KORVA_MAN_PAGE} DESTINATION share/man/man1)
  elseif(TARGET korva-lu)
    message(STATUS "help2man not found: no man page (scripts/setup --dev installs it)")
  endif()

  set(CPACK_GENERATOR DEB)
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION sound)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(CPACK_POST_BUILD_SCRIPTS ${KORVA_PACKAGING_DIR}/deb-drop-ldconfig.cmake)
  set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "Korva-Lu composes and renders a complete 24-bar loop with four stems
(drums, bass, music, voice) from a style and a beat number, from a
built-in bank of recorded sounds. The same style, beat number, tempo
and sample rate always give the same loop, bit for bit.
.
This package holds the instrument plug-in in two formats, installed
where Linux hosts look for them: Korva-Lu.vst3 in /usr/lib/vst3 and
Korva-Lu.clap in /usr/lib/clap; and korva-lu, a command-line renderer
that writes any beat to WAV files.")
endif()

# CPack refuses to make a Debian package without its man page.
configure_file(${KORVA_PACKAGING_DIR}/CPackChecks.cmake.in ${CMAKE_BINARY_DIR}/CPackChecks.cmake @ONLY)
include(CPack)

# The suite builds the Debian package, unpacks it and checks what it installs.
if(KORVA_TESTS AND NOT CMAKE_CROSSCOMPILING AND TARGET korva-lu AND KORVA_PLUGIN)
  add_test(NAME debian_package
    COMMAND ${KORVA_PACKAGING_DIR}/check-deb ${CMAKE_BINARY_DIR} ${CMAKE_BINARY_DIR}/packaging/test ${PROJECT_VERSION})
  set_tests_properties(debian_package PROPERTIES TIMEOUT 300)
endif()

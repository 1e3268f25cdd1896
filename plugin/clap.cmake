# CLAP module Korva-Lu.clap, its host test and its Wine smoke test.
#
# The CLAP layer is written on the project's own declarations of the CLAP ABI
# (src/clap/clap_abi.hpp); it shares the engine, the parameters, the state
# text and the editor with the VST3 layer.
set(KORVA_CLAP_DIR ${CMAKE_CURRENT_SOURCE_DIR}/src/clap)
add_library(korva_clap STATIC
  ${KORVA_CLAP_DIR}/edits.cpp
  ${KORVA_CLAP_DIR}/events.cpp
  ${KORVA_CLAP_DIR}/gui.cpp
  ${KORVA_CLAP_DIR}/params_ext.cpp
  ${KORVA_CLAP_DIR}/plugin.cpp
  ${KORVA_CLAP_DIR}/ports.cpp
  ${KORVA_CLAP_DIR}/state_ext.cpp)
target_include_directories(korva_clap PUBLIC ${KORVA_CLAP_DIR})
# The editor over an instance (editor_link) as the VST3 layer has it; its
# platform windows run here on the CLAP host's timers and file watches.
target_link_libraries(korva_clap PUBLIC korva_engine korva_editor_link korva_editor_platform)
korva_warnings(korva_clap)

# The module: a shared object (a DLL on Windows) named Korva-Lu.clap that
# exports clap_entry and nothing else.
set(KORVA_CLAP_OUTPUT_DIR ${CMAKE_BINARY_DIR}/clap)
add_library(korva_clap_module MODULE ${KORVA_CLAP_DIR}/entry.cpp)
target_link_libraries(korva_clap_module PRIVATE korva_clap)
korva_warnings(korva_clap_module)
set_target_properties(korva_clap_module PROPERTIES OUTPUT_NAME "Korva-Lu" PREFIX "" SUFFIX ".clap"
  LIBRARY_OUTPUT_DIRECTORY ${KORVA_CLAP_OUTPUT_DIR}
  RUNTIME_OUTPUT_DIRECTORY ${KORVA_CLAP_OUTPUT_DIR})
if(WIN32)
  # No MinGW runtime DLLs needed.
  target_sources(korva_clap_module PRIVATE ${KORVA_CLAP_DIR}/exports.def)
  target_link_options(korva_clap_module PRIVATE -static -static-libgcc -static-libstdc++)
  # At the top of the prefix, beside the VST3 folder: the Windows zip.
  install(TARGETS korva_clap_module LIBRARY DESTINATION . RUNTIME DESTINATION .)
else()
  target_link_options(korva_clap_module PRIVATE
    -Wl,--version-script=${KORVA_CLAP_DIR}/exports.map -Wl,--no-undefined)
  set_target_properties(korva_clap_module PROPERTIES LINK_DEPENDS ${KORVA_CLAP_DIR}/exports.map)

  # Under the prefix in lib/clap/, where Linux hosts look (/usr/lib/clap for
  # the Debian package, /usr/local/lib/clap for a plain `cmake --install`).
  install(TARGETS korva_clap_module LIBRARY DESTINATION lib/clap)

  # `cmake --install <build> --component clap` (or the install_clap target)
  # copies the module to ~/.clap instead.
  install(CODE "file(COPY \"${KORVA_CLAP_OUTPUT_DIR}/Korva-Lu.clap\" DESTINATION \"\$ENV{HOME}/.clap\")"
    COMPONENT clap EXCLUDE_FROM_ALL)
  add_custom_target(install_clap
    COMMAND ${CMAKE_COMMAND} --install ${CMAKE_BINARY_DIR} --component clap
    DEPENDS korva_clap_module
    COMMENT "Copying Korva-Lu.clap to ~/.clap")
endif()

if(NOT CMAKE_CROSSCOMPILING AND KORVA_TESTS)
  # A host of our own: loads the built module with dlopen and plays it beside
  # the VST3 layer.
  file(GLOB KORVA_CLAP_TESTS CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/clap/*.cpp)
  korva_test_program(korva_clap_tests SOURCES ${KORVA_CLAP_TESTS}
    LIBS korva_vst3 korva_core GTest::gtest_main ${CMAKE_DL_LIBS})
  target_include_directories(korva_clap_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/tests/vst3)
  target_compile_definitions(korva_clap_tests PRIVATE KORVA_CLAP_MODULE="$<TARGET_FILE:korva_clap_module>")
  add_dependencies(korva_clap_tests korva_clap_module)

  # The editor in a window of our own, on a private Xvfb server (skipped where
  # none can start).
  add_executable(korva_clap_gui_test ${CMAKE_CURRENT_SOURCE_DIR}/tests/clap/x11/gui_test.cpp)
  target_link_libraries(korva_clap_gui_test PRIVATE X11::X11 GTest::gtest ${CMAKE_DL_LIBS})
  target_include_directories(korva_clap_gui_test PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/src)
  target_compile_definitions(korva_clap_gui_test PRIVATE KORVA_CLAP_MODULE="$<TARGET_FILE:korva_clap_module>")
  korva_warnings(korva_clap_gui_test)
  add_dependencies(korva_clap_gui_test korva_clap_module)
  add_test(NAME clap_gui_x11_window
    COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/tests/editor_window/run-under-xvfb $<TARGET_FILE:korva_clap_gui_test>)
  set_tests_properties(clap_gui_x11_window PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 120)
endif()

if(WIN32)
  # Loads the Windows module like a host and plays a block; run under Wine by
  # scripts/test-windows.
  add_executable(korva_clap_wine_smoke ${CMAKE_CURRENT_SOURCE_DIR}/wine_smoke/clap_smoke.cpp)
  target_include_directories(korva_clap_wine_smoke PRIVATE ${KORVA_CLAP_DIR})
  target_link_options(korva_clap_wine_smoke PRIVATE -static -static-libgcc -static-libstdc++)
  korva_warnings(korva_clap_wine_smoke)
  add_dependencies(korva_clap_wine_smoke korva_clap_module)
endif()

# VST3 module, bundles, the JUCE test host and the Wine smoke test.
#
# The VST3 layer is written directly on Steinberg's interface headers, which
# Debian ships inside JUCE's module sources; the factory and the module entry
# points are our own.
set(KORVA_VST3_SDK "/usr/share/juce/modules/juce_audio_processors/format_types/VST3_SDK"
    CACHE PATH "Folder holding VST3's pluginterfaces/ and public.sdk/")
if(NOT EXISTS "${KORVA_VST3_SDK}/pluginterfaces/base/funknown.h")
  message(FATAL_ERROR "VST3 interface headers not found in ${KORVA_VST3_SDK} (install juce-modules-source-data)")
endif()

# The interface ids, compiled from the SDK's own definitions.
add_library(korva_vst3_sdk STATIC
  ${KORVA_VST3_SDK}/pluginterfaces/base/funknown.cpp
  ${KORVA_VST3_SDK}/pluginterfaces/base/coreiids.cpp
  ${KORVA_VST3_SDK}/public.sdk/source/vst/vstinitiids.cpp)
target_include_directories(korva_vst3_sdk SYSTEM PUBLIC ${KORVA_VST3_SDK})
target_compile_options(korva_vst3_sdk PRIVATE -w)
if(NOT CMAKE_BUILD_TYPE STREQUAL "Debug")
  target_compile_definitions(korva_vst3_sdk PUBLIC RELEASE=1)
endif()

# The plug-in object and factory: everything but the entry points, so that
# tests can link it.
set(KORVA_VST3_DIR ${CMAKE_CURRENT_SOURCE_DIR}/src/vst3)
add_library(korva_vst3 STATIC
  ${KORVA_VST3_DIR}/block_events.cpp
  ${KORVA_VST3_DIR}/editor_view.cpp
  ${KORVA_VST3_DIR}/event_output.cpp
  ${KORVA_VST3_DIR}/factory.cpp
  ${KORVA_VST3_DIR}/plugin.cpp
  ${KORVA_VST3_DIR}/streams.cpp
  ${KORVA_VST3_DIR}/strings.cpp)
target_include_directories(korva_vst3 PUBLIC ${KORVA_VST3_DIR})
target_link_libraries(korva_vst3 PUBLIC korva_engine korva_editor_link korva_editor_platform korva_vst3_sdk)
korva_warnings(korva_vst3)

# The module and its bundle: Korva-Lu.vst3/Contents/<arch>/Korva-Lu.<so|vst3>.
set(KORVA_BUNDLE ${CMAKE_BINARY_DIR}/vst3/Korva-Lu.vst3)
add_library(korva_vst3_module MODULE ${KORVA_VST3_DIR}/entry.cpp)
target_link_libraries(korva_vst3_module PRIVATE korva_vst3)
korva_warnings(korva_vst3_module)
set_target_properties(korva_vst3_module PROPERTIES OUTPUT_NAME "Korva-Lu" PREFIX "")
if(WIN32)
  # Exactly the three entry points are exported; no MinGW runtime DLLs needed.
  target_sources(korva_vst3_module PRIVATE ${KORVA_VST3_DIR}/exports.def)
  target_link_options(korva_vst3_module PRIVATE -static -static-libgcc -static-libstdc++)
  target_link_libraries(korva_vst3_module PRIVATE ole32)
  set_target_properties(korva_vst3_module PROPERTIES SUFFIX ".vst3"
    LIBRARY_OUTPUT_DIRECTORY ${KORVA_BUNDLE}/Contents/x86_64-win
    RUNTIME_OUTPUT_DIRECTORY ${KORVA_BUNDLE}/Contents/x86_64-win)
  # The bundle at the top of the prefix: the Windows zip holds just that folder.
  install(TARGETS korva_vst3_module LIBRARY DESTINATION Korva-Lu.vst3/Contents/x86_64-win)
else()
  target_link_options(korva_vst3_module PRIVATE
    -Wl,--version-script=${KORVA_VST3_DIR}/exports.map -Wl,--no-undefined)
  set_target_properties(korva_vst3_module PROPERTIES SUFFIX ".so"
    LINK_DEPENDS ${KORVA_VST3_DIR}/exports.map
    LIBRARY_OUTPUT_DIRECTORY ${KORVA_BUNDLE}/Contents/x86_64-linux)

  # Under the prefix in lib/vst3/, where Linux hosts look (/usr/lib/vst3 for
  # the Debian package, /usr/local/lib/vst3 for a plain `cmake --install`).
  install(TARGETS korva_vst3_module LIBRARY DESTINATION lib/vst3/Korva-Lu.vst3/Contents/x86_64-linux)

  # `cmake --install <build> --component vst3` (or the install_vst3 target)
  # copies the bundle to ~/.vst3 instead; a whole install or a package leaves
  # the home folder alone.
  install(CODE "file(COPY \"${KORVA_BUNDLE}\" DESTINATION \"\$ENV{HOME}/.vst3\")"
    COMPONENT vst3 EXCLUDE_FROM_ALL)
  add_custom_target(install_vst3
    COMMAND ${CMAKE_COMMAND} --install ${CMAKE_BINARY_DIR} --component vst3
    DEPENDS korva_vst3_module
    COMMENT "Copying Korva-Lu.vst3 to ~/.vst3")
endif()

if(NOT CMAKE_CROSSCOMPILING AND KORVA_TESTS)
  # The state restore under random and mutated texts, and the saved text.
  file(GLOB KORVA_VST3_TESTS CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/vst3/*.cpp)
  korva_test_program(korva_vst3_tests SOURCES ${KORVA_VST3_TESTS} LIBS korva_vst3 GTest::gtest_main)

  # The editor in a real X11 window, on a private Xvfb server (skipped where
  # none can start).
  if(NOT WIN32)
    add_executable(korva_editor_x11_test ${CMAKE_CURRENT_SOURCE_DIR}/tests/editor_window/x11_host_test.cpp)
    target_link_libraries(korva_editor_x11_test PRIVATE korva_vst3 korva_editor_testing GTest::gtest)
    if(TARGET korva_drag)
      target_compile_definitions(korva_editor_x11_test PRIVATE KORVA_DRAG_FILES=1)
    endif()
    korva_warnings(korva_editor_x11_test)
    add_test(NAME editor_x11_window
      COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/tests/editor_window/run-under-xvfb $<TARGET_FILE:korva_editor_x11_test>)
    set_tests_properties(editor_x11_window PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 120)

    # The drag handles' files offered by XDND to a drop target of our own.
    if(TARGET korva_drag)
      add_executable(korva_drag_x11_test ${CMAKE_CURRENT_SOURCE_DIR}/tests/editor_window/x11_drag_test.cpp)
      target_link_libraries(korva_drag_x11_test PRIVATE korva_vst3 korva_drag GTest::gtest)
      target_compile_definitions(korva_drag_x11_test PRIVATE KORVA_LU_PATH="$<TARGET_FILE:korva-lu>")
      add_dependencies(korva_drag_x11_test korva-lu)
      korva_warnings(korva_drag_x11_test)
      add_test(NAME drag_x11_xdnd
        COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/tests/editor_window/run-under-xvfb $<TARGET_FILE:korva_drag_x11_test>)
      set_tests_properties(drag_x11_xdnd PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 120)
    endif()
  endif()
endif()

if(NOT CMAKE_CROSSCOMPILING AND KORVA_TESTS AND KORVA_HOST_TESTS)
  add_subdirectory(${CMAKE_CURRENT_SOURCE_DIR}/host_test ${CMAKE_BINARY_DIR}/host_test)
endif()

if(WIN32)
  add_subdirectory(${CMAKE_CURRENT_SOURCE_DIR}/wine_smoke ${CMAKE_BINARY_DIR}/wine_smoke)
  # The editor in a real Win32 window; run under Wine by scripts/test-windows.
  add_executable(korva_editor_win32_test ${CMAKE_CURRENT_SOURCE_DIR}/tests/editor_window/win32_host_test.cpp)
  target_link_libraries(korva_editor_win32_test PRIVATE korva_vst3 korva_editor_testing)
  if(TARGET korva_drag)
    target_compile_definitions(korva_editor_win32_test PRIVATE KORVA_DRAG_FILES=1)
  endif()
  target_link_options(korva_editor_win32_test PRIVATE -static -static-libgcc -static-libstdc++)
  korva_warnings(korva_editor_win32_test)
  # The drag handles' files through OLE drag and drop to a drop target of our own; under Wine.
  add_executable(korva_drag_win32_test ${CMAKE_CURRENT_SOURCE_DIR}/tests/editor_window/win32_drag_test.cpp)
  target_link_libraries(korva_drag_win32_test PRIVATE korva_vst3 korva_drag korva_loop_bytes ole32 shell32)
  target_link_options(korva_drag_win32_test PRIVATE -static -static-libgcc -static-libstdc++)
  korva_warnings(korva_drag_win32_test)
endif()

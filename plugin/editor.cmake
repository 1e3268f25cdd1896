# The editor's platform-free half: it draws the whole window into a pixel
# buffer and turns mouse and key events into parameter edits. Standard C++
# only (no window system), so the Windows module links the same drawing and
# the same pictures come out on both platforms.
#
# Text is drawn with stb_truetype (Debian's libstb-dev) from Inter (Debian's
# fonts-inter), linked into the module as read-only bytes.
find_path(KORVA_STB_DIR stb/stb_truetype.h PATHS /usr/include NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
if(NOT KORVA_STB_DIR)
  message(FATAL_ERROR "stb/stb_truetype.h not found (install libstb-dev)")
endif()
set(KORVA_FONT_DIR /usr/share/fonts/opentype/inter CACHE PATH "Folder holding Inter's OpenType files")
set(KORVA_FONT_REGULAR ${KORVA_FONT_DIR}/Inter-Regular.otf)
set(KORVA_FONT_BOLD ${KORVA_FONT_DIR}/Inter-SemiBold.otf)
foreach(font ${KORVA_FONT_REGULAR} ${KORVA_FONT_BOLD})
  if(NOT EXISTS ${font})
    message(FATAL_ERROR "${font} not found (install fonts-inter)")
  endif()
endforeach()

# A cross build cannot search /usr/include (it holds the host's C library), so
# the stb headers come from a folder holding just them.
set(KORVA_STB_INCLUDE ${CMAKE_BINARY_DIR}/stb_include)
file(MAKE_DIRECTORY ${KORVA_STB_INCLUDE})
file(CREATE_LINK ${KORVA_STB_DIR}/stb ${KORVA_STB_INCLUDE}/stb SYMBOLIC)
add_library(korva_stb INTERFACE)
target_include_directories(korva_stb SYSTEM INTERFACE ${KORVA_STB_INCLUDE})

set(KORVA_EDITOR_DIR ${CMAKE_CURRENT_SOURCE_DIR}/src/editor)
configure_file(${KORVA_EDITOR_DIR}/font_data.S.in ${CMAKE_CURRENT_BINARY_DIR}/editor/font_data.S @ONLY)
set_source_files_properties(${CMAKE_CURRENT_BINARY_DIR}/editor/font_data.S PROPERTIES
  OBJECT_DEPENDS "${KORVA_FONT_REGULAR};${KORVA_FONT_BOLD}")

file(GLOB KORVA_EDITOR_SOURCES CONFIGURE_DEPENDS ${KORVA_EDITOR_DIR}/*.cpp)
add_library(korva_editor STATIC ${KORVA_EDITOR_SOURCES} ${CMAKE_CURRENT_BINARY_DIR}/editor/font_data.S)
target_include_directories(korva_editor PUBLIC ${KORVA_EDITOR_DIR})
# The same state gives the same pixels on every build: the rasteriser's float
# arithmetic stays in source order.
target_compile_options(korva_editor PRIVATE $<$<COMPILE_LANGUAGE:CXX>:${KORVA_DETERMINISTIC_FLAGS}>)
target_link_libraries(korva_editor PUBLIC korva_engine PRIVATE korva_stb)
korva_warnings(korva_editor)

# The golden pictures against their table, on any build (the Windows one
# under Wine).
set(KORVA_EDITOR_TESTS_DIR ${CMAKE_CURRENT_SOURCE_DIR}/tests/editor)
if(WIN32 OR (KORVA_TESTS AND NOT CMAKE_CROSSCOMPILING))
  add_library(korva_editor_testing STATIC ${KORVA_EDITOR_TESTS_DIR}/support/golden_pictures.cpp
                                          ${KORVA_EDITOR_TESTS_DIR}/support/fake_context.cpp
                                          ${KORVA_EDITOR_TESTS_DIR}/support/png.cpp)
  target_include_directories(korva_editor_testing PUBLIC ${KORVA_EDITOR_TESTS_DIR}/support)
  target_link_libraries(korva_editor_testing PUBLIC korva_editor PRIVATE korva_stb)
  korva_warnings(korva_editor_testing)

  add_executable(korva_editor_golden_check ${KORVA_EDITOR_TESTS_DIR}/support/golden_check.cpp)
  target_link_libraries(korva_editor_golden_check PRIVATE korva_editor_testing)
  korva_warnings(korva_editor_golden_check)
  if(WIN32)
    target_link_options(korva_editor_golden_check PRIVATE -static -static-libgcc -static-libstdc++)
  endif()
endif()

if(KORVA_TESTS AND NOT CMAKE_CROSSCOMPILING)
  file(GLOB KORVA_EDITOR_TEST_SOURCES CONFIGURE_DEPENDS ${KORVA_EDITOR_TESTS_DIR}/*.cpp)
  korva_test_program(korva_editor_tests SOURCES ${KORVA_EDITOR_TEST_SOURCES}
                     LIBS korva_editor_testing GTest::gtest_main)

  file(GLOB KORVA_EDITOR_BENCH CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/bench/editor/*.cpp)
  korva_benchmark(korva_editor_bench SOURCES ${KORVA_EDITOR_BENCH}
                  LIBS korva_editor_testing benchmark::benchmark_main)

  # The editor's picture as a PNG: docs/editor.png, the README's screenshot,
  # is remade by `cmake --build --preset dev --target editor_screenshot`, and
  # the suite checks that it is current.
  add_executable(korva_editor_shot ${CMAKE_CURRENT_SOURCE_DIR}/tools/editor_shot.cpp)
  target_link_libraries(korva_editor_shot PRIVATE korva_editor_testing)
  korva_warnings(korva_editor_shot)
  add_custom_target(editor_screenshot
    COMMAND korva_editor_shot ${PROJECT_SOURCE_DIR}/docs/editor.png
    COMMENT "Drawing docs/editor.png")
  add_test(NAME editor_screenshot_current
    COMMAND sh -c "$0 \"$1\" && cmp -s \"$1\" \"$2\" || { echo 'docs/editor.png is not the editor as drawn now: cmake --build --preset dev --target editor_screenshot' >&2; exit 1; }"
      $<TARGET_FILE:korva_editor_shot> ${CMAKE_CURRENT_BINARY_DIR}/editor-now.png ${PROJECT_SOURCE_DIR}/docs/editor.png)
endif()

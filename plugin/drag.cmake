# The drag cache: the files a drag out of the editor offers, written through
# the renderer's own file code (libsndfile and libsmf), so that they are byte
# for byte what korva-lu writes. Linux only: Debian has no Windows builds of
# those libraries.
if(TARGET korva_loop_files)
  set(KORVA_DRAG_DIR ${CMAKE_CURRENT_SOURCE_DIR}/src/drag)
  add_library(korva_drag STATIC ${KORVA_DRAG_DIR}/drag_cache.cpp)
  target_include_directories(korva_drag PUBLIC ${KORVA_DRAG_DIR})
  # libsmf is linked in whole, its symbols kept inside the module: hosts load
  # libraries of their own under the same names (Ardour's libevoral carries a
  # changed libsmf), and a module bound to those crashes when it writes MIDI.
  find_library(KORVA_SMF_STATIC NAMES libsmf.a REQUIRED)
  # The plug-in's own scope: the renderer's pkg-config lookup is not seen here.
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(GLIB REQUIRED IMPORTED_TARGET glib-2.0)
  target_link_libraries(korva_drag PUBLIC korva_editor PRIVATE korva_loop_files ${KORVA_SMF_STATIC} PkgConfig::GLIB)
  korva_warnings(korva_drag)

  if(KORVA_TESTS)
    file(GLOB KORVA_DRAG_TESTS CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/drag/*.cpp)
    korva_test_program(korva_drag_tests SOURCES ${KORVA_DRAG_TESTS} LIBS korva_drag korva_loop_files GTest::gtest_main)
    target_compile_definitions(korva_drag_tests PRIVATE KORVA_LU_PATH="$<TARGET_FILE:korva-lu>")
    add_dependencies(korva_drag_tests korva-lu)
  endif()
endif()

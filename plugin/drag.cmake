# The drag cache: the files a drag out of the editor offers, byte for byte
# what korva-lu writes, made by the renderer's library-free float WAV and MIDI
# writers (Debian has no Windows builds of libsndfile or libsmf, and a host
# may carry libraries of its own under their names: Ardour's libevoral has a
# changed libsmf).
include(${CMAKE_CURRENT_SOURCE_DIR}/../cli/loop_bytes.cmake)
set(KORVA_DRAG_DIR ${CMAKE_CURRENT_SOURCE_DIR}/src/drag)
add_library(korva_drag STATIC ${KORVA_DRAG_DIR}/drag_cache.cpp ${KORVA_DRAG_DIR}/cache_file.cpp)
target_include_directories(korva_drag PUBLIC ${KORVA_DRAG_DIR})
target_link_libraries(korva_drag PUBLIC korva_editor PRIVATE korva_loop_bytes)
korva_warnings(korva_drag)

if(KORVA_TESTS AND TARGET korva-lu)
  file(GLOB KORVA_DRAG_TESTS CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/drag/*.cpp)
  korva_test_program(korva_drag_tests SOURCES ${KORVA_DRAG_TESTS} LIBS korva_drag GTest::gtest_main)
  target_compile_definitions(korva_drag_tests PRIVATE KORVA_LU_PATH="$<TARGET_FILE:korva-lu>")
  add_dependencies(korva_drag_tests korva-lu)
endif()

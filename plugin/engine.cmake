# Engine library, its tests and benchmarks.
# Host-independent: parameters, the playback engine and the background
# generation worker. Standard C++ only, so the Windows plug-in links it too.
set(KORVA_ENGINE_SOURCES
  ${CMAKE_CURRENT_SOURCE_DIR}/src/param_text.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/src/smoother.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/src/params.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/src/engine.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/src/generation.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/src/render_pool.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/src/note_output.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/src/playing_view.cpp)

add_library(korva_engine STATIC ${KORVA_ENGINE_SOURCES})
target_include_directories(korva_engine PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/src)
target_compile_options(korva_engine PRIVATE ${KORVA_DETERMINISTIC_FLAGS})
target_link_libraries(korva_engine PUBLIC korva_core)
korva_warnings(korva_engine)

if(KORVA_TESTS AND NOT CMAKE_CROSSCOMPILING)
  file(GLOB KORVA_ENGINE_TESTS CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/engine/*.cpp)
  korva_test_program(korva_engine_tests SOURCES ${KORVA_ENGINE_TESTS} LIBS korva_engine GTest::gtest)

  file(GLOB KORVA_ENGINE_BENCH CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/bench/*.cpp)
  korva_benchmark(korva_engine_bench SOURCES ${KORVA_ENGINE_BENCH} LIBS korva_engine benchmark::benchmark)
endif()

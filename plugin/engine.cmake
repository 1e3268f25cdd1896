# Engine library, its tests and benchmarks.
# Host-independent: parameters, the saved state, the playback engine with its
# block slicing and the background generation worker. Standard C++ and the
# header-only JSON reader, so the Windows plug-in links it too.

# nlohmann-json is header-only. A cross build cannot search /usr/include (it
# holds the host's C library), so it gets a folder with just that header tree.
if(CMAKE_CROSSCOMPILING)
  find_path(KORVA_NLOHMANN_DIR nlohmann/json.hpp PATHS /usr/include NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
  if(NOT KORVA_NLOHMANN_DIR)
    message(FATAL_ERROR "nlohmann/json.hpp not found (install nlohmann-json3-dev)")
  endif()
  set(KORVA_JSON_INCLUDE ${CMAKE_BINARY_DIR}/json_include)
  file(MAKE_DIRECTORY ${KORVA_JSON_INCLUDE})
  file(CREATE_LINK ${KORVA_NLOHMANN_DIR}/nlohmann ${KORVA_JSON_INCLUDE}/nlohmann SYMBOLIC)
  add_library(korva_json INTERFACE)
  target_include_directories(korva_json SYSTEM INTERFACE ${KORVA_JSON_INCLUDE})
else()
  find_package(nlohmann_json 3 REQUIRED)
  add_library(korva_json INTERFACE)
  target_link_libraries(korva_json INTERFACE nlohmann_json::nlohmann_json)
endif()

set(KORVA_ENGINE_SOURCES
  ${CMAKE_CURRENT_SOURCE_DIR}/src/param_table.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/src/param_text.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/src/smoother.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/src/params.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/src/engine.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/src/block_slicer.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/src/generation.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/src/render_pool.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/src/note_output.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/src/playing_view.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/src/state.cpp)

add_library(korva_engine STATIC ${KORVA_ENGINE_SOURCES})
target_include_directories(korva_engine PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/src)
target_compile_options(korva_engine PRIVATE ${KORVA_DETERMINISTIC_FLAGS})
target_link_libraries(korva_engine PUBLIC korva_core PRIVATE korva_json)
korva_warnings(korva_engine)

if(KORVA_TESTS AND NOT CMAKE_CROSSCOMPILING)
  file(GLOB KORVA_ENGINE_TESTS CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/engine/*.cpp)
  korva_test_program(korva_engine_tests SOURCES ${KORVA_ENGINE_TESTS} LIBS korva_engine GTest::gtest)

  file(GLOB KORVA_ENGINE_BENCH CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/bench/*.cpp)
  korva_benchmark(korva_engine_bench SOURCES ${KORVA_ENGINE_BENCH} LIBS korva_engine benchmark::benchmark)
endif()

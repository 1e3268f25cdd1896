# korva_test_program(<target> SOURCES <files...> LIBS <libs...>)
# A GoogleTest program whose tests ctest lists one by one.
include(GoogleTest)
function(korva_test_program target)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${target} ${ARG_SOURCES})
  target_link_libraries(${target} PRIVATE ${ARG_LIBS})
  korva_warnings(${target})
  gtest_discover_tests(${target} DISCOVERY_TIMEOUT 60)
endfunction()

# korva_benchmark(<target> SOURCES <files...> LIBS <libs...>): skipped when
# there are no sources.
function(korva_benchmark target)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  if(ARG_SOURCES)
    add_executable(${target} ${ARG_SOURCES})
    target_link_libraries(${target} PRIVATE ${ARG_LIBS})
    korva_warnings(${target})
  endif()
endfunction()

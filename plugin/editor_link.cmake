# The editor over one plug-in instance, for every plug-in format: its
# parameters, edits, what plays, the favourites and a clock, and the drag
# handles' writer where the build has the drag cache.
add_library(korva_editor_link STATIC ${CMAKE_CURRENT_SOURCE_DIR}/src/editor_link.cpp)
target_include_directories(korva_editor_link PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/src)
target_link_libraries(korva_editor_link PUBLIC korva_engine korva_editor)
if(TARGET korva_drag)
  target_link_libraries(korva_editor_link PRIVATE korva_drag)
  target_compile_definitions(korva_editor_link PRIVATE KORVA_DRAG_FILES=1)
endif()
korva_warnings(korva_editor_link)

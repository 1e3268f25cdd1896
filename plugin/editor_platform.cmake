# The editor's windows, for any plug-in format: Xlib on Linux (with the drag
# handles' XDND source), the Win32 window and GDI functions on Windows (with
# their OLE drag source).
set(KORVA_EDITOR_PLATFORM_DIR ${CMAKE_CURRENT_SOURCE_DIR}/src/editor/platform)
if(WIN32)
  add_library(korva_editor_platform STATIC ${KORVA_EDITOR_PLATFORM_DIR}/editor_window_win32.cpp
                                           ${KORVA_EDITOR_PLATFORM_DIR}/drag_source_win32.cpp)
  target_link_libraries(korva_editor_platform PUBLIC korva_editor user32 gdi32 uuid)
else()
  find_package(X11 REQUIRED)
  add_library(korva_editor_platform STATIC ${KORVA_EDITOR_PLATFORM_DIR}/editor_window_x11.cpp
                                           ${KORVA_EDITOR_PLATFORM_DIR}/drag_source_x11.cpp)
  target_link_libraries(korva_editor_platform PUBLIC korva_editor X11::X11)
endif()
target_include_directories(korva_editor_platform PUBLIC ${KORVA_EDITOR_PLATFORM_DIR})
korva_warnings(korva_editor_platform)

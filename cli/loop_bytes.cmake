# The bytes of the loop's float WAV and beat.mid made without a sound or MIDI
# library: what the Windows module writes, where Debian has neither library.
# Included by the renderer and by a cross build of the plug-in.
if(NOT TARGET korva_loop_bytes)
  set(KORVA_LOOP_BYTES_DIR ${CMAKE_CURRENT_LIST_DIR}/src)
  add_library(korva_loop_bytes STATIC
    ${KORVA_LOOP_BYTES_DIR}/float_wav.cpp
    ${KORVA_LOOP_BYTES_DIR}/midi_tracks.cpp
    ${KORVA_LOOP_BYTES_DIR}/smf_bytes.cpp)
  target_include_directories(korva_loop_bytes PUBLIC ${KORVA_LOOP_BYTES_DIR})
  target_link_libraries(korva_loop_bytes PUBLIC korva_core)
  korva_warnings(korva_loop_bytes)
endif()

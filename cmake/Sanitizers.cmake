# KORVA_SANITIZE=address,undefined or KORVA_SANITIZE=thread builds everything
# with that sanitizer (used by the test script for the sanitizer passes).
set(KORVA_SANITIZE "" CACHE STRING "Sanitizers to build with (address,undefined | thread)")
if(KORVA_SANITIZE)
  add_compile_options(-fsanitize=${KORVA_SANITIZE} -fno-omit-frame-pointer -g)
  add_link_options(-fsanitize=${KORVA_SANITIZE})
endif()

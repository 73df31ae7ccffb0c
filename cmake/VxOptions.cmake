# Warnings and sanitizers for every target of ours.
add_compile_options(-Wall -Wextra -Wshadow=local -Wnon-virtual-dtor -Wno-missing-field-initializers)
if(VX_SANITIZE AND VX_TSAN)
  message(FATAL_ERROR "VX_SANITIZE and VX_TSAN cannot be combined: ThreadSanitizer runs alone")
endif()
if(VX_SANITIZE)
  # No `vptr` check: about ten seconds after a program's first page load, work inside WebKit's
  # JavaScript engine (not built with the sanitizer) trips it, and the report ends the program.
  add_compile_options(-fsanitize=address,undefined -fno-sanitize=vptr -fno-omit-frame-pointer
                      -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined -fno-sanitize=vptr)
endif()
if(VX_TSAN)
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
endif()
# Debug info stays (test failures print usable backtraces) but compressed: each of the test and
# bench programs carries its own copy of the libraries' debug info, and uncompressed the build tree
# passes 7 GB, more than a CI machine's disk may have free.
add_compile_options($<$<CONFIG:RelWithDebInfo,Debug>:-gz>)
add_link_options($<$<CONFIG:RelWithDebInfo,Debug>:-gz>)

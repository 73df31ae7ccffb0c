# Warnings and sanitizers for every target of ours.
add_compile_options(-Wall -Wextra -Wshadow=local -Wnon-virtual-dtor -Wno-missing-field-initializers)
# Every unit is compiled with -pthread, which only defines _REENTRANT (a no-op for glibc under
# _GNU_SOURCE): GTK's and PulseAudio's flags and GoogleTest bring it to some targets, and the C library
# headers read it, so without it everywhere a shared precompiled header would be rejected by half of them.
add_compile_options(-pthread)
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
# In the optimised build that debug info is line tables and function names (-g1): a backtrace still
# names every frame's function, file and line, and the compile takes a fifth to a third less processor
# time than with full debug info, which a fresh two-core CI machine feels most. Debug builds keep all of it.
add_compile_options($<$<CONFIG:RelWithDebInfo>:-g1>)

# gold links in about half the processor time of the default linker here, most of it in writing the
# compressed debug info of the program-sized test hosts; a fresh CI machine links some 150 programs.
include(CheckLinkerFlag)
check_linker_flag(CXX -fuse-ld=gold VX_LINKER_GOLD)
if(VX_LINKER_GOLD)
  add_link_options(-fuse-ld=gold)
endif()

# The test programs' own code (cases, fakes, hosts: whatever a tests folder builds) is optimised with
# -Og in the optimised builds. GoogleTest's macros make those files the heaviest to compile, and -O2
# costs them nearly twice the processor time of -Og; the code under test is in the libraries, which keep
# the build type's optimisation, so what the tests check is built as it ships.
function(vx_test_code_optimisation dir)
  get_property(_targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  file(RELATIVE_PATH _relative ${PROJECT_SOURCE_DIR} ${dir})
  if("/${_relative}/" MATCHES "/tests/")
    foreach(_target IN LISTS _targets)
      get_target_property(_type ${_target} TYPE)
      if(_type MATCHES "^(EXECUTABLE|STATIC_LIBRARY|OBJECT_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY)$")
        target_compile_options(${_target} PRIVATE $<$<CONFIG:RelWithDebInfo,Release>:-Og>)
      endif()
    endforeach()
  endif()
  get_property(_children DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(_child IN LISTS _children)
    vx_test_code_optimisation(${_child})
  endforeach()
endfunction()

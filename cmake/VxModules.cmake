# Helpers that keep each module's build file to a few lines.

# A module of the desktop program: a static library that links the core and its own dependencies.
# Every module is linked into the program and the command harness.
function(vx_desktop_module name)
  cmake_parse_arguments(M "" "" "SOURCES;DEPS" ${ARGN})
  add_library(vx_${name} STATIC ${M_SOURCES})
  target_link_libraries(vx_${name} PUBLIC vx_core ${M_DEPS})
  set_property(GLOBAL APPEND PROPERTY VX_DESKTOP_MODULES vx_${name})
endfunction()

# A GoogleTest program; each test becomes a CTest case labelled with the program's name as well, so a
# preset or `ctest -L` can pick whole programs (the ThreadSanitizer run does).
function(vx_test name)
  cmake_parse_arguments(T "" "" "SOURCES;DEPS;LABELS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_DEPS} GTest::gmock GTest::gtest_main)
  list(APPEND T_LABELS ${name})
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 NO_PRETTY_VALUES PROPERTIES LABELS "${T_LABELS}")
endfunction()

# Adds every immediate subfolder of the current source folder that has a CMakeLists.txt, in name
# order, so a new module needs no edit outside its own folder.
macro(vx_add_subfolders)
  file(GLOB _vx_children RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/*/CMakeLists.txt)
  list(SORT _vx_children)
  foreach(_vx_child IN LISTS _vx_children)
    get_filename_component(_vx_dir ${_vx_child} DIRECTORY)
    add_subdirectory(${_vx_dir})
  endforeach()
endmacro()

# Helpers that keep each module's build file to a few lines.

# A module of the desktop program: a static library that links the core and its own dependencies.
# Every module is linked into the program and the command harness.
function(vx_desktop_module name)
  cmake_parse_arguments(M "" "" "SOURCES;DEPS" ${ARGN})
  add_library(vx_${name} STATIC ${M_SOURCES})
  target_link_libraries(vx_${name} PUBLIC vx_core ${M_DEPS})
  set_property(GLOBAL APPEND PROPERTY VX_DESKTOP_MODULES vx_${name})
endfunction()

# The headers nearly every GoogleTest program includes (tests/support/precompiled.hpp), compiled once
# into a precompiled header that every vx_test program reuses: parsing them took about a third of each
# test file's compile time. It is built with the test programs' own flags (-Og in the optimised builds,
# GoogleTest's definitions, and -pthread, which some of their libraries bring and which every test
# program therefore gets); a program whose flags still differ gets a -Winvalid-pch warning and parses
# the headers itself, so a mismatch costs time, never a wrong build.
function(vx_test_headers)
  file(CONFIGURE OUTPUT ${PROJECT_BINARY_DIR}/vx_test_headers.cpp CONTENT "")
  add_library(vx_test_headers OBJECT ${PROJECT_BINARY_DIR}/vx_test_headers.cpp)
  target_link_libraries(vx_test_headers PRIVATE GTest::gmock GTest::gtest_main nlohmann_json::nlohmann_json)
  target_compile_options(vx_test_headers PRIVATE -pthread $<$<CONFIG:RelWithDebInfo,Release>:-Og>)
  target_precompile_headers(vx_test_headers PRIVATE ${PROJECT_SOURCE_DIR}/tests/support/precompiled.hpp)
endfunction()

# A GoogleTest program; each test becomes a CTest case labelled with the program's name as well, so a
# preset or `ctest -L` can pick whole programs (the ThreadSanitizer run does).
function(vx_test name)
  cmake_parse_arguments(T "" "" "SOURCES;DEPS;LABELS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_DEPS} GTest::gmock GTest::gtest_main nlohmann_json::nlohmann_json)
  target_compile_options(${name} PRIVATE -pthread)
  target_precompile_headers(${name} REUSE_FROM vx_test_headers)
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

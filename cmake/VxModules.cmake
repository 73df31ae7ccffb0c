# Helpers that keep each module's build file to a few lines.

# A module of the desktop program: a static library that links the core and its own dependencies.
# Every module is linked into the program and the command harness.
function(vx_desktop_module name)
  cmake_parse_arguments(M "" "" "SOURCES;DEPS" ${ARGN})
  add_library(vx_${name} STATIC ${M_SOURCES})
  target_link_libraries(vx_${name} PUBLIC vx_core ${M_DEPS})
  set_property(GLOBAL APPEND PROPERTY VX_DESKTOP_MODULES vx_${name})
endfunction()

# Two precompiled headers, each compiled once and reused by every target of its kind: parsing the
# standard library and nlohmann/json was about a third of a typical unit's compile time, and the
# GoogleTest headers as much again in a test file. REUSE_FROM hands a target the header compiled with
# another target's flags; GCC checks that the macros the headers read are defined alike (every unit is
# compiled with -pthread for that, see VxOptions.cmake) and that the code model agrees, and otherwise
# warns (-Winvalid-pch) and parses the headers itself, so a mismatch costs time, never a wrong build.
#   vx_product_headers  common/precompiled.hpp: headers every layer may include, for every target of
#                       ours that has none of its own (libraries, programs, test helpers, benchmarks);
#                       optimisation levels differ (-O2, -O3, the test code's -Og) without harm
#   vx_test_headers     tests/support/precompiled.hpp: the same with GoogleTest and GoogleMock, built with
#                       the test programs' own flags (-Og in the optimised builds, GoogleTest's
#                       definitions), for every vx_test program
function(vx_precompiled_header_owners)
  file(CONFIGURE OUTPUT ${PROJECT_BINARY_DIR}/vx_product_headers.cpp CONTENT "")
  add_library(vx_product_headers OBJECT ${PROJECT_BINARY_DIR}/vx_product_headers.cpp)
  target_link_libraries(vx_product_headers PRIVATE nlohmann_json::nlohmann_json)
  target_precompile_headers(vx_product_headers PRIVATE ${PROJECT_SOURCE_DIR}/common/precompiled.hpp)

  file(CONFIGURE OUTPUT ${PROJECT_BINARY_DIR}/vx_test_headers.cpp CONTENT "")
  add_library(vx_test_headers OBJECT ${PROJECT_BINARY_DIR}/vx_test_headers.cpp)
  target_link_libraries(vx_test_headers PRIVATE GTest::gmock GTest::gtest_main nlohmann_json::nlohmann_json)
  target_compile_options(vx_test_headers PRIVATE $<$<CONFIG:RelWithDebInfo,Release>:-Og>)
  target_precompile_headers(vx_test_headers PRIVATE ${PROJECT_SOURCE_DIR}/tests/support/precompiled.hpp)
endfunction()

# Gives every compiled target under dir that has no precompiled header yet the product's.
function(vx_product_precompiled_header dir)
  get_property(_targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(_target IN LISTS _targets)
    get_target_property(_type ${_target} TYPE)
    if(NOT _type MATCHES "^(EXECUTABLE|STATIC_LIBRARY|OBJECT_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY)$"
       OR _target MATCHES "^vx_(product|test)_headers$")
      continue()
    endif()
    get_target_property(_own ${_target} PRECOMPILE_HEADERS)
    get_target_property(_reused ${_target} PRECOMPILE_HEADERS_REUSE_FROM)
    if(NOT _own AND NOT _reused)
      target_precompile_headers(${_target} REUSE_FROM vx_product_headers)
    endif()
  endforeach()
  get_property(_children DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(_child IN LISTS _children)
    vx_product_precompiled_header(${_child})
  endforeach()
endfunction()

# Sources compiled on their own, outside their target's unity batches (see the top CMakeLists.txt): each
# defines a file-local helper under a name another file of its target uses too, which one batch cannot
# hold twice. Renaming the helper lets the file join its batch again.
function(vx_compile_alone)
  set_source_files_properties(${ARGN} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
endfunction()

# A GoogleTest program; each test becomes a CTest case labelled with the program's name as well, so a
# preset or `ctest -L` can pick whole programs (the ThreadSanitizer run does).
function(vx_test name)
  cmake_parse_arguments(T "" "" "SOURCES;DEPS;LABELS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_DEPS} GTest::gmock GTest::gtest_main nlohmann_json::nlohmann_json)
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

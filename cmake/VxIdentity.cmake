# The product's identity has one home, identity.json at the repository root: CMake reads it here (the
# project's name and version come from it, and common/identity/identity.hpp is generated from it) and
# the page build reads the same file (desktop/ui/identity.config.ts). Editing it re-runs the configure.
set(_vx_identity_file ${CMAKE_CURRENT_LIST_DIR}/../identity.json)
file(READ ${_vx_identity_file} _vx_identity)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${_vx_identity_file})
foreach(_vx_field productName name version identifier description appOrigin)
  string(JSON VX_IDENTITY_${_vx_field} GET "${_vx_identity}" ${_vx_field})
  # The values become C++ string literals as they stand.
  if(VX_IDENTITY_${_vx_field} MATCHES "[\"\\\\]")
    message(FATAL_ERROR "identity.json: ${_vx_field} may hold neither quotes nor backslashes")
  endif()
endforeach()
if(NOT VX_IDENTITY_version MATCHES "^[0-9]+\\.[0-9]+\\.[0-9]+$")
  message(FATAL_ERROR "identity.json: version ${VX_IDENTITY_version} is not major.minor.patch")
endif()
# Pages and commands are served under "<scheme>://localhost"; the shell registers the scheme.
if(NOT VX_IDENTITY_appOrigin MATCHES "^([a-z][a-z0-9+.-]*)://localhost$")
  message(FATAL_ERROR "identity.json: appOrigin ${VX_IDENTITY_appOrigin} is not <scheme>://localhost")
endif()
set(VX_IDENTITY_appScheme ${CMAKE_MATCH_1})

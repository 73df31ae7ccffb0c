# Installing and packaging: `cmake --install` and `make package` (a Debian package built by CPack).
#
# The two programs go into one folder of their own, lib/<name>, as the build lays them out: the
# assistant pipe is named after the program's folder, `vestrolux-mcp` accepts only the `vestrolux`
# beside it, and Settings gives the path of the server beside the program. The launchers on the PATH
# are links into that folder; both programs find their folder through the link's target, not its name.
# Installed under /usr, the update check is off: the package manager brings updates there.
set(VX_INSTALL_PROGRAM_DIR lib/${VX_IDENTITY_name})
install(TARGETS vestrolux vestrolux-mcp RUNTIME DESTINATION ${VX_INSTALL_PROGRAM_DIR})

set(_vx_packaging ${PROJECT_BINARY_DIR}/packaging)
file(MAKE_DIRECTORY ${_vx_packaging}/bin)
foreach(_vx_program ${VX_IDENTITY_name} ${VX_IDENTITY_name}-mcp)
  file(CREATE_LINK ../${VX_INSTALL_PROGRAM_DIR}/${_vx_program} ${_vx_packaging}/bin/${_vx_program} SYMBOLIC)
  install(FILES ${_vx_packaging}/bin/${_vx_program} DESTINATION bin)
endforeach()

# The desktop entry and the icons are named after the program, as docks know it (the launcher
# progress signal names "application://vestrolux.desktop", and the windows' class is the program's
# name); the AppStream metadata after the application's identifier, pointing at that entry.
set(_vx_desktop ${VX_IDENTITY_name})
set(_vx_id ${VX_IDENTITY_identifier})
configure_file(${PROJECT_SOURCE_DIR}/packaging/desktop-entry.in ${_vx_packaging}/${_vx_desktop}.desktop @ONLY)
configure_file(${PROJECT_SOURCE_DIR}/packaging/metainfo.xml.in ${_vx_packaging}/${_vx_id}.metainfo.xml @ONLY)
install(FILES ${_vx_packaging}/${_vx_desktop}.desktop DESTINATION share/applications)
install(FILES ${_vx_packaging}/${_vx_id}.metainfo.xml DESTINATION share/metainfo)
set(_vx_icons ${PROJECT_SOURCE_DIR}/desktop/icons)
foreach(_vx_icon "32x32:32x32.png" "128x128:128x128.png" "256x256:128x128@2x.png" "512x512:icon.png")
  string(REPLACE ":" ";" _vx_icon "${_vx_icon}")
  list(GET _vx_icon 0 _vx_size)
  list(GET _vx_icon 1 _vx_file)
  install(FILES ${_vx_icons}/${_vx_file} DESTINATION share/icons/hicolor/${_vx_size}/apps RENAME ${_vx_desktop}.png)
endforeach()

# `make package` builds the two programs and packs only what is installed; the package's build must
# not wait for every test program.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${VX_IDENTITY_name})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR ${VX_IDENTITY_productName})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Screen recorder and screenshot studio")
set(CPACK_PACKAGE_DESCRIPTION "Captures displays, windows and areas (also long scrolling pages) and records \
the screen with sound, microphone and camera, then edits, exports, shares and publishes what it captured. \
vestrolux-mcp lets AI assistants drive the same actions over the Model Context Protocol.")
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR}/package)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(VX_PACKAGE_MAINTAINER "${VX_IDENTITY_productName}"
    CACHE STRING "the Maintainer field of the Debian package")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${VX_PACKAGE_MAINTAINER})
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION video)
# The libraries the programs link come from dpkg-shlibdeps; beside them, what the program runs or loads
# at run time: FFmpeg's libraries (opened on first use), xdg-open for opening and revealing files, and
# the GStreamer plugins that play recordings (H.264 in MP4, WebM) in the pages.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
get_property(_vx_depends GLOBAL PROPERTY VX_PACKAGE_LOADED_LIBRARIES)
list(REMOVE_DUPLICATES _vx_depends)
list(APPEND _vx_depends xdg-utils gstreamer1.0-plugins-base gstreamer1.0-plugins-good gstreamer1.0-libav)
list(JOIN _vx_depends ", " CPACK_DEBIAN_PACKAGE_DEPENDS)
# Saved sign-ins need a Secret Service keyring; sound goes through a PulseAudio server.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "gnome-keyring, pulseaudio | pipewire-pulse")
include(CPack)

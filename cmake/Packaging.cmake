# The Debian package, velmoria_<version>_amd64.deb, made by CPack from the
# install rules: `cmake --build --preset default --target package`.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME velmoria)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Velmoria Labs")
set(CPACK_PACKAGE_CONTACT "Velmoria Labs <support@velmoria.com>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "desktop client for Velmoria video meetings")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://velmoria.com/")
# The libraries come from the binaries (dpkg-shlibdeps); the one program
# the client starts, Debian's chromium (its engine: WebRTC for calls and
# security support), is named here, as it is run and not linked.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "chromium")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# The summary above is the synopsis; this is the text below it.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "Velmoria is a video-meeting service. This client shows it in an application
window of its own, on Debian's Chromium as its engine: velmoria: meeting
links open in the running client,
camera and microphone are granted to the service's own pages only, and the
window's size and place are remembered between runs.")
# Folders the package makes are 0755 whatever the builder's umask.
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
include(CPack)

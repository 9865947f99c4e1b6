# The Debian package: `cmake --build --preset default --target package` writes
# build/package/clickvane_VERSION_ARCH.deb with CPack. It holds both programs
# (stripped), whatever else the project installs (the desktop entry, the icons,
# the window's and the picture codecs' modules), the manual pages and the
# copyright and changelog files; its dependencies are read from the programs'
# and modules' shared libraries by dpkg-shlibdeps, plus what they open at run
# time and the CJK font the Chinese texts need.
# Install it with `sudo apt install ./build/package/clickvane_*.deb`.
if(NOT TARGET clickvane OR NOT TARGET clickvane_qr)
  return()
endif()

set(packaging_dir ${PROJECT_SOURCE_DIR}/packaging/linux)
set(packaging_out ${CMAKE_BINARY_DIR}/packaging)

# Manual pages and the changelog are shipped compressed, without a name or a
# time in the gzip header so that the package is the same on every build.
find_program(CLICKVANE_GZIP gzip REQUIRED)
function(clickvane_gzip source output)
  set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${source})
  get_filename_component(folder ${output} DIRECTORY)
  file(MAKE_DIRECTORY ${folder})
  execute_process(COMMAND ${CLICKVANE_GZIP} -9 -n -c ${source} OUTPUT_FILE ${output}
                  RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "gzip could not compress ${source}")
  endif()
endfunction()
foreach(page clickvane.1 clickvane-qr.1)
  clickvane_gzip(${packaging_dir}/${page} ${packaging_out}/man/${page}.gz)
  install(FILES ${packaging_out}/man/${page}.gz DESTINATION share/man/man1)
endforeach()
clickvane_gzip(${packaging_dir}/changelog ${packaging_out}/doc/changelog.gz)
install(FILES ${packaging_dir}/copyright ${packaging_out}/doc/changelog.gz
        DESTINATION share/doc/clickvane)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME clickvane)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/package)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_PACKAGE_CONTACT "Clickvane <clickvane@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "phone's web browser as a remote control for slide shows")
set(CPACK_PACKAGE_DESCRIPTION
    "Clickvane starts a small web server on the local network and shows a QR code
of its address in a small window. A phone that scans the code opens a page
with an up and a down arrow; each tap presses the Up or Down key on the
computer, which turns the slides of the presentation that has the keyboard
focus. Nothing is installed on the phone.

The package also holds clickvane-qr, a command-line QR Code encoder that writes
terminal text, pictures (PNG, JPEG, GIF, TIFF, BMP) and drawings (SVG, EPS,
PostScript, WMF, EMF, HTML).")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://clickvane.example.org/")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# What the programs open at run time, which dpkg-shlibdeps cannot see: the X
# and sd-bus libraries of the key backends (libX11, libXtst, libsystemd), the X
# client library the window's probe connects with (libxcb), Qt's Wayland
# display plugin, zlib for the PNG writer; and the font of the Chinese texts.
# (The window and the picture codecs are modules in lib/clickvane, which
# dpkg-shlibdeps reads like the programs.)
set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "libx11-6, libxtst6, libxcb1, libsystemd0, qt6-wayland, zlib1g, fonts-noto-cjk")
# The desktop's opener for the window's links.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "xdg-utils")
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
set(CPACK_SOURCE_GENERATOR "")
include(CPack)

# The package built and checked: installed into an empty system root,
# its programs run from there, and lintian.
if(CLICKVANE_TESTS AND NOT CLICKVANE_SANITIZE)
  add_test(NAME debian_package_build
           COMMAND ${CMAKE_COMMAND} --build ${CMAKE_BINARY_DIR} --target package)
  set_tests_properties(debian_package_build PROPERTIES FIXTURES_SETUP debian_package
                       LABELS package TIMEOUT 600)
  add_test(NAME debian_package
           COMMAND bash ${PROJECT_SOURCE_DIR}/tests/packaging/debian_package_test.sh
                   ${CPACK_PACKAGE_DIRECTORY} ${PROJECT_VERSION} ${packaging_dir})
  set_tests_properties(debian_package PROPERTIES FIXTURES_REQUIRED debian_package
                       LABELS package TIMEOUT 600)
endif()

# Windows packages: `cmake --build --preset windows --target package` writes
# into build-windows/package/ a zip (the programs, stripped, and a short
# README in one folder) and an NSIS installer (per user or for all users, a
# Start-menu shortcut, an uninstaller). Needs makensis (Debian package nsis).
if(NOT TARGET clickvane OR NOT TARGET clickvane_cli OR NOT TARGET clickvane_qr)
  return()
endif()
find_program(CLICKVANE_MAKENSIS makensis)
if(NOT CLICKVANE_MAKENSIS)
  message(WARNING "makensis not found: the package target makes the zip only (install nsis)")
endif()

set(package_dir ${CMAKE_BINARY_DIR}/package)
set(package_name clickvane-${PROJECT_VERSION}-win64)
set(stage ${package_dir}/${package_name})
configure_file(${PROJECT_SOURCE_DIR}/packaging/windows/README.txt.in ${package_dir}/README.txt
               NEWLINE_STYLE CRLF)
configure_file(${PROJECT_SOURCE_DIR}/res/art/icon.ico ${package_dir}/clickvane.ico COPYONLY)

set(package_commands
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${stage}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${stage}
  COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:clickvane> $<TARGET_FILE:clickvane_cli>
          $<TARGET_FILE:clickvane_qr> ${package_dir}/README.txt ${stage}
  COMMAND ${CMAKE_STRIP} --strip-unneeded ${stage}/clickvane.exe ${stage}/clickvane-cli.exe
          ${stage}/clickvane-qr.exe
  COMMAND ${CMAKE_COMMAND} -E chdir ${package_dir}
          ${CMAKE_COMMAND} -E tar cf ${package_name}.zip --format=zip ${package_name})
set(package_outputs ${package_dir}/${package_name}.zip)
if(CLICKVANE_MAKENSIS)
  list(APPEND package_commands
    COMMAND ${CLICKVANE_MAKENSIS} -V2 -DVERSION=${PROJECT_VERSION} -DSTAGE=${stage}
            -DOUTFILE=${package_dir}/${package_name}-setup.exe
            ${PROJECT_SOURCE_DIR}/packaging/windows/clickvane.nsi)
  list(APPEND package_outputs ${package_dir}/${package_name}-setup.exe)
endif()
add_custom_target(package ${package_commands}
  DEPENDS clickvane clickvane_cli clickvane_qr
  BYPRODUCTS ${package_outputs}
  COMMENT "Packing ${package_name}.zip and its installer"
  VERBATIM)

# The installer installed and removed again under Wine, in both modes.
if(CLICKVANE_TESTS AND CLICKVANE_MAKENSIS AND CMAKE_CROSSCOMPILING_EMULATOR)
  list(GET CMAKE_CROSSCOMPILING_EMULATOR 0 wine_run)
  list(GET CMAKE_CROSSCOMPILING_EMULATOR 1 wine_prefix)
  add_test(NAME windows_package_build
           COMMAND ${CMAKE_COMMAND} --build ${CMAKE_BINARY_DIR} --target package)
  set_tests_properties(windows_package_build PROPERTIES FIXTURES_SETUP windows_package
                       LABELS package)
  add_test(NAME windows_installer
           COMMAND bash ${PROJECT_SOURCE_DIR}/tests/packaging/windows_installer_test.sh
                   ${package_dir} ${PROJECT_VERSION} ${wine_run} ${wine_prefix})
  set_tests_properties(windows_installer PROPERTIES FIXTURES_REQUIRED windows_package
                       LABELS package TIMEOUT 300)
endif()

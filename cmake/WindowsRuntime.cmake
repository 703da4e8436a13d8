# The Windows folder build made by the MinGW-w64 cross build: beside the two programs, every DLL
# they and Qt's plugins load that Windows itself does not have (Qt's, libcurl's and their
# dependencies, the MinGW runtime), and the plugins Qt needs: platforms/qwindows.dll and the
# native style. windeployqt does this on Windows; it does not run here. Every program and DLL of
# the folder is stripped (cmake/InstallWindowsRuntime.cmake), and the folder gets README.txt and
# licences\, one notice for each library it ships (cmake/windows-licences.cmake.in).
set(zt_qt_plugins "${WINDOWS_SYSROOT}/plugins")
install(FILES "${zt_qt_plugins}/platforms/qwindows.dll" DESTINATION platforms)
install(FILES "${zt_qt_plugins}/styles/qwindowsvistastyle.dll" DESTINATION styles)

# The runtime of the compiler that built the programs comes first, then the sysroot's DLLs.
set(zt_runtime_folders "")
foreach(runtime libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll)
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${runtime}
                  OUTPUT_VARIABLE runtime_path OUTPUT_STRIP_TRAILING_WHITESPACE)
  get_filename_component(runtime_folder "${runtime_path}" DIRECTORY)
  list(APPEND zt_runtime_folders "${runtime_folder}")
endforeach()
list(APPEND zt_runtime_folders "${WINDOWS_SYSROOT}/bin")
list(REMOVE_DUPLICATES zt_runtime_folders)

file(STRINGS "${PROJECT_SOURCE_DIR}/scripts/tools/windows-system-dlls.txt" zt_system_dlls REGEX "^[^#]")
find_program(ZT_MINGW_OBJDUMP NAMES ${MINGW_TRIPLE}-objdump x86_64-w64-mingw32-objdump REQUIRED)
find_program(ZT_MINGW_STRIP NAMES ${MINGW_TRIPLE}-strip x86_64-w64-mingw32-strip REQUIRED)

install(CODE "
  set(zt_binaries \"$<TARGET_FILE:zenthora_uploader>\" \"$<TARGET_FILE:main_app>\"
                  \"${zt_qt_plugins}/platforms/qwindows.dll\" \"${zt_qt_plugins}/styles/qwindowsvistastyle.dll\")
  set(zt_runtime_folders \"${zt_runtime_folders}\")
  set(zt_system_dlls \"${zt_system_dlls}\")
  set(zt_objdump \"${ZT_MINGW_OBJDUMP}\")
  set(zt_strip \"${ZT_MINGW_STRIP}\")
  set(zt_destination \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}\")
  include(\"${CMAKE_CURRENT_LIST_DIR}/InstallWindowsRuntime.cmake\")
")

# The readme and, after the DLLs are in place, the licence of every library the folder ships.
configure_file(${PROJECT_SOURCE_DIR}/resources/windows/README.txt.in ${PROJECT_BINARY_DIR}/README.txt
               @ONLY NEWLINE_STYLE WIN32)
install(FILES ${PROJECT_BINARY_DIR}/README.txt DESTINATION .)
configure_file(${CMAKE_CURRENT_LIST_DIR}/windows-licences.cmake.in ${PROJECT_BINARY_DIR}/windows-licences.cmake @ONLY)
install(CODE "
  set(zt_licence_list \"${PROJECT_BINARY_DIR}/windows-licences.cmake\")
  set(zt_destination \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}\")
  include(\"${CMAKE_CURRENT_LIST_DIR}/InstallWindowsLicences.cmake\")
")

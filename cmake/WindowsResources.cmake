# The Windows resources of a program: the icon (resources/icon, drawn by tools/draw_icon.cpp),
# the version information and the application manifest (resources/windows), compiled with the
# resource compiler (MinGW's windres, or rc.exe).
#   zt_windows_resources(TARGET DESCRIPTION)
function(zt_windows_resources target description)
  get_target_property(output_name ${target} OUTPUT_NAME)
  if(NOT output_name)
    set(output_name ${target})
  endif()
  set(ZT_RC_FILE_NAME "${output_name}.exe")
  set(ZT_RC_INTERNAL_NAME ${target})
  set(ZT_RC_DESCRIPTION "${description}")
  set(ZT_RC_ICON "${PROJECT_SOURCE_DIR}/resources/icon/zenthora-uploader.ico")
  set(ZT_RC_MANIFEST "${CMAKE_CURRENT_BINARY_DIR}/${target}.manifest")
  set(CPACK_PACKAGE_VENDOR "${ZT_PACKAGE_VENDOR}")
  configure_file(${PROJECT_SOURCE_DIR}/resources/windows/program.manifest.in ${ZT_RC_MANIFEST} @ONLY)
  configure_file(${PROJECT_SOURCE_DIR}/resources/windows/program.rc.in ${CMAKE_CURRENT_BINARY_DIR}/${target}.rc @ONLY)
  target_sources(${target} PRIVATE ${CMAKE_CURRENT_BINARY_DIR}/${target}.rc)
  set_property(SOURCE ${CMAKE_CURRENT_BINARY_DIR}/${target}.rc APPEND PROPERTY OBJECT_DEPENDS
               ${ZT_RC_ICON} ${ZT_RC_MANIFEST})
  if(MSVC)
    # The manifest is in the resources; the linker's own would be a second one.
    target_link_options(${target} PRIVATE /MANIFEST:NO)
  endif()
endfunction()

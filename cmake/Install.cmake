# What `cmake --install` lays out.
#
# The folder build (Windows, Linux, and macOS unless ZT_MACOS_BUNDLE is on):
#   P/Zenthora Uploader, P/main_app, P/_internal/templates, P/_internal/media
# The macOS application bundle (ZT_MACOS_BUNDLE=ON):
#   P/Zenthora Uploader.app/Contents/MacOS/{Zenthora Uploader, main_app}
#   P/Zenthora Uploader.app/Contents/Frameworks/{templates, media}
# The program finds its resources from where its executable is, so either layout can be moved
# as a whole.
option(ZT_MACOS_BUNDLE "On macOS, install the application bundle instead of the folder build" OFF)

if(APPLE AND ZT_MACOS_BUNDLE)
  set_target_properties(zenthora_uploader PROPERTIES
    MACOSX_BUNDLE ON
    MACOSX_BUNDLE_BUNDLE_NAME "Zenthora Uploader"
    MACOSX_BUNDLE_GUI_IDENTIFIER "org.zenthora.uploader"
    MACOSX_BUNDLE_BUNDLE_VERSION ${PROJECT_VERSION}
    MACOSX_BUNDLE_SHORT_VERSION_STRING ${PROJECT_VERSION})
  set(zt_bundle_contents "Zenthora Uploader.app/Contents")
  install(TARGETS zenthora_uploader BUNDLE DESTINATION .)
  install(TARGETS main_app RUNTIME DESTINATION "${zt_bundle_contents}/MacOS")
  set(zt_resource_destination "${zt_bundle_contents}/Frameworks")
  # The bundle in the build tree finds its resources where the installed one does.
  add_custom_command(TARGET zenthora_uploader POST_BUILD
    COMMAND ${CMAKE_COMMAND} -E copy_directory ${PROJECT_SOURCE_DIR}/templates
            $<TARGET_BUNDLE_CONTENT_DIR:zenthora_uploader>/Frameworks/templates
    COMMAND ${CMAKE_COMMAND} -E copy_directory ${PROJECT_SOURCE_DIR}/media
            $<TARGET_BUNDLE_CONTENT_DIR:zenthora_uploader>/Frameworks/media)
else()
  install(TARGETS zenthora_uploader main_app RUNTIME DESTINATION .)
  set(zt_resource_destination _internal)
endif()

install(FILES templates/deployment.json DESTINATION "${zt_resource_destination}/templates")
install(FILES media/ztadmin64X64.png DESTINATION "${zt_resource_destination}/media")

# On macOS and Windows the Qt libraries travel with the program (macdeployqt / windeployqt; for
# the MinGW-w64 cross build, cmake/WindowsRuntime.cmake).
if(WIN32 AND CMAKE_CROSSCOMPILING)
  include(${CMAKE_CURRENT_LIST_DIR}/WindowsRuntime.cmake)
elseif((APPLE OR WIN32) AND COMMAND qt_generate_deploy_app_script)
  qt_generate_deploy_app_script(TARGET zenthora_uploader FILENAME_VARIABLE zt_deploy_script NO_UNSUPPORTED_PLATFORM_ERROR)
  install(SCRIPT ${zt_deploy_script})
endif()

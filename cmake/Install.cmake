# The shipped folder build: both executables side by side, resources in _internal.
install(TARGETS zenthora_uploader main_app RUNTIME DESTINATION .)
install(FILES templates/deployment.json DESTINATION _internal/templates)
install(FILES media/ztadmin64X64.png DESTINATION _internal/media)

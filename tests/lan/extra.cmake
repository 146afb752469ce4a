# The independent tablet clients (python websockets, a page for headless Chromium).
target_compile_definitions(test_lan PRIVATE
  MERCAVO_LAN_CLIENTS="${CMAKE_CURRENT_SOURCE_DIR}/lan/clients")
# The page server of the browser test.
target_link_libraries(test_lan PRIVATE PkgConfig::HTTPLIB)
# The firewall tests run the real helper, as pkexec would.
add_dependencies(test_lan mercavo-firewall)
target_compile_definitions(test_lan PRIVATE
  MERCAVO_FIREWALL_HELPER="$<TARGET_FILE:mercavo-firewall>")

# The stand-in dispatcher belongs to the program until the commands land, not to these tests.
get_target_property(shell_test_sources test_shell SOURCES)
list(FILTER shell_test_sources EXCLUDE REGEX "/standin/")
set_target_properties(test_shell PROPERTIES SOURCES "${shell_test_sources}")
target_link_libraries(test_shell PRIVATE mercavo_ui_assets mercavo_shell PkgConfig::X11LIBS
  PkgConfig::BROTLI_ENC)
# The program, its test build and the window manager of the tests' X server.
add_dependencies(test_shell mercavo-connector mercavo-shell-probe mini-wm)
target_compile_definitions(test_shell PRIVATE
  MERCAVO_CONNECTOR_EXE="$<TARGET_FILE:mercavo-connector>"
  MERCAVO_SHELL_PROBE_EXE="$<TARGET_FILE:mercavo-shell-probe>"
  MERCAVO_EMBEDDED_PAGE_DIR="${MERCAVO_PAGE_DIR}"
  MERCAVO_ICONS_DIR="${PROJECT_SOURCE_DIR}/icons")

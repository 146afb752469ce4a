# The X11 tests make windows of their own with hostile properties, and a desktop of many windows.
target_link_libraries(test_platform PRIVATE PkgConfig::X11LIBS)
# The program itself, started as a user starts it.
target_compile_definitions(test_platform PRIVATE
  MERCAVO_PROGRAM_FILE="$<TARGET_FILE:mercavo-connector>")
add_dependencies(test_platform mercavo-connector)

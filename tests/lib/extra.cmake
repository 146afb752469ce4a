# The read-mode tests start the program itself.
add_dependencies(test_lib mercavo-connector)
target_compile_definitions(test_lib PRIVATE
  MERCAVO_CONNECTOR_EXE="$<TARGET_FILE:mercavo-connector>")
# The main-job test reads the sample screen shipped in samples/.
target_compile_definitions(test_lib PRIVATE MERCAVO_SAMPLES_DIR="${PROJECT_SOURCE_DIR}/samples")
# The served connector's tablet is the python client of the LAN tests.
target_compile_definitions(test_lib PRIVATE
  MERCAVO_LAN_CLIENTS="${CMAKE_CURRENT_SOURCE_DIR}/lan/clients")
# The Spanish locale the language tests make, kept between runs.
target_compile_definitions(test_lib PRIVATE MERCAVO_TEST_LOCALES="${CMAKE_CURRENT_BINARY_DIR}/locales")

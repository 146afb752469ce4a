# The X11 tests make windows of their own with hostile properties, and a desktop of many windows.
target_link_libraries(test_platform PRIVATE PkgConfig::X11LIBS)

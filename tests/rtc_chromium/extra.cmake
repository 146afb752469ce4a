# The page the browser loads is served by a small HTTP server inside the test.
target_link_libraries(test_rtc_chromium PRIVATE PkgConfig::HTTPLIB)

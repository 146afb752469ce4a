# The end-to-end reading test starts the simulated POS window and the window manager; the crash
# tests of link.json start the link and unlink writers.
add_dependencies(test_live sicar-simulado mini-wm link_writer unlink_writer)

# The end-to-end reading test starts the simulated POS window and the window manager; the crash
# test of link.json starts the link writer.
add_dependencies(test_live sicar-simulado mini-wm link_writer)

# The end-to-end receipt test starts the simulated POS window and the window manager; the
# receipt corpus test runs the generator.
add_dependencies(test_spool sicar-simulado mini-wm pos-corpus)

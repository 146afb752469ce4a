# The end-to-end receipt test starts the simulated POS window and the window manager.
add_dependencies(test_spool sicar-simulado mini-wm)

# The end-to-end reading test starts the simulated POS window and the window manager.
add_dependencies(test_live sicar-simulado mini-wm)

# The screen commands' tests start the simulated POS window and the window manager.
add_dependencies(test_commands sicar-simulado mini-wm)

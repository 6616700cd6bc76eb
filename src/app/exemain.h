// Process start-up: the application object, the camera libraries, the main window and the event
// loop.
#pragma once

// The exit status: the event loop's result, or -1 when a camera library cannot be loaded.
int exe_main(int argc, char **argv);

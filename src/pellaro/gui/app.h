#pragma once
// The window mode: the application object, the main window and the event loop.

namespace pellaro::gui {

// Builds the application (or takes the one that exists) and the main window on camera
// `camera_index`, runs the event loop and returns its exit code. `argc` and `argv` are the
// process's own and must outlive the call. Runs on the thread that becomes the window's.
int run(int& argc, char** argv, int camera_index = 0);

}  // namespace pellaro::gui

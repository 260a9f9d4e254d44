#pragma once
// The application start: application object, font, icon, taskbar identity, theme, splash
// screen, the main window and the event loop.

namespace kelvora::app {

// The program's identity towards the desktop shell (taskbar grouping).
inline constexpr const char* kAppUserModelId = "com.kelvora.Kelvora";

// Load-time part: the scene graph's default back-end, before anything of Qt is used.
void apply_load_time_settings() noexcept;

// Runs the program until the main window is closed and returns the event loop's result as the
// exit status. Errors while the window is built are not caught here. When a background thread
// is still running after the window's shutdown, the process ends here at once with that
// status: objects that a running thread uses are never destroyed under it.
int main(int& argc, char** argv);

}  // namespace kelvora::app

/*
 * Starts the GUI and runs it. The application object is built first, because font loading, the
 * icon, the theme and every widget need it. Then come the optional font and icon, the taskbar
 * identity, the dark theme, and a splash that stays up while the main window is built. Finally the
 * event loop runs. Its result becomes the exit status.
 */
#include "kelvora/app.h"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>

#include <QApplication>
#include <QFileInfo>
#include <QFontDatabase>
#include <QIcon>
#include <QSplashScreen>

#include "kelvora/appui/splash.h"
#include "kelvora/appui/theme.h"
#include "kelvora/core/log.h"
#include "kelvora/paths.h"
#include "kelvora/platform/scene_graph.h"
#include "kelvora/platform/taskbar_identity.h"
#include "kelvora/windows/main_window.h"

namespace kelvora::app {

void apply_load_time_settings() noexcept {
    platform::set_default_scene_graph_backend();
}

int main(int& argc, char** argv) {
    const auto log = log::get("kelvora.app");
    log->info("Starting application...");

    QApplication app(argc, argv);

    // A missing font file only logs a warning. The theme's "Inter" family then resolves to
    // whatever font Qt substitutes.
    if (QFileInfo::exists(FONT_PATH)) {
        log->debug("Loading font: {}", FONT_PATH.toStdString());
        QFontDatabase::addApplicationFont(FONT_PATH);
    } else {
        log->warn("Font not found: {}", FONT_PATH.toStdString());
    }

    const QString icon = get_icon_path();
    if (!icon.isEmpty()) {
        log->debug("Setting window icon: {}", icon.toStdString());
        QApplication::setWindowIcon(QIcon(icon));
    } else {
        log->warn("App icon not found.");
    }

    // Failing to set the taskbar identity is logged and the start goes on.
    try {
        platform::set_taskbar_identity(kAppUserModelId);
        log->debug("Set Windows AppUserModelID");
    } catch (const std::exception& e) {
        log->warn("Could not set Windows AppUserModelID: {}", e.what());
    }

    appui::apply_dark_theme(app, {.accent = "#4cc9f0", .font_family = "Inter", .font_size = 14});

    const std::unique_ptr<QSplashScreen> splash =
        appui::make_splash({.bg = "#101215", .fg = "#E6E9EF"});
    splash->show();
    // This paints the splash now, before the MainWindow constructor occupies this thread.
    QApplication::processEvents();

    log->info("Creating MainWindow...");
    auto window = std::make_unique<windows::MainWindow>(0);
    window->show();
    // This closes the splash once the window has been shown.
    splash->finish(window.get());

    log->info("Handing control to Qt event loop.");
    const int rc = QApplication::exec();

    if (window->threads_running()) {
        // A thread that outlived its shutdown wait still uses the window's components:
        // end the process here rather than destroy them under it. Records are already
        // flushed; standard streams are flushed by hand.
        std::fflush(nullptr);
        std::_Exit(rc);
    }
    return rc;
}

}  // namespace kelvora::app

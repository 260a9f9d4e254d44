#pragma once
// The data files that lie beside the executable, in its folder "kelvora": the application font,
// the window icon and the QML panel. Computed once at load time, before logging exists; no path
// is checked for existence here.

#include <QString>

namespace kelvora {

// The folder "kelvora" beside the executable, absolute, with symbolic links resolved.
QString get_app_base_path();

extern const QString BASE_PATH;
extern const QString ASSETS_DIR;
extern const QString QML_DIR;
extern const QString FONT_PATH;
extern const QString QML_PANEL_PATH;

// The window icon in ASSETS_DIR: "app.ico", else "app.png", else an empty text after the
// warning "No app icon found." on the logger kelvora.paths.
QString get_icon_path();

// The same choice for any assets folder (get_icon_path passes ASSETS_DIR).
QString find_icon_path(const QString& assets_dir);

}  // namespace kelvora

/*
 * Finds the data folder "kelvora" beside the executable, absolute and with links resolved, and
 * builds the assets, UI, font and panel paths from it as constants during static initialisation.
 * Only the icon lookup checks whether a file exists, each time it is called.
 */
#include "kelvora/paths.h"

#include <filesystem>
#include <system_error>

#include <QDir>
#include <QFileInfo>

#include "kelvora/core/log.h"
#include "kelvora/platform/executable_path.h"

namespace kelvora {
namespace {

namespace fs = std::filesystem;

// Resolves links as far as the path exists; the rest is kept as written.
fs::path resolved(const fs::path& p) {
    std::error_code ec;
    // weakly_canonical resolves the prefix that exists. On error it falls back to absolute, and
    // when that fails too it returns p as given, so this never throws.
    fs::path out = fs::weakly_canonical(p, ec);
    if (ec)
        out = fs::absolute(p, ec);
    return ec ? p : out;
}

QString to_qstring(const fs::path& p) {
    return QString::fromStdU16String(p.generic_u16string());
}

}  // namespace

QString get_app_base_path() {
    const fs::path exe = resolved(platform::executable_path());
    return to_qstring(resolved(exe.parent_path() / "kelvora"));
}

// One translation unit, so these are computed in this order.
const QString BASE_PATH = get_app_base_path();
const QString ASSETS_DIR = QDir(BASE_PATH).filePath(QStringLiteral("assets"));
const QString QML_DIR = QDir(BASE_PATH).filePath(QStringLiteral("ui"));
const QString FONT_PATH = QDir(ASSETS_DIR).filePath(QStringLiteral("fonts/Inter-VariableFont.ttf"));
const QString QML_PANEL_PATH = QDir(QML_DIR).filePath(QStringLiteral("Panel.qml"));

QString find_icon_path(const QString& assets_dir) {
    const QDir dir(assets_dir);
    // The order sets the preference: app.ico wins over app.png when both exist.
    for (const char* name : {"app.ico", "app.png"}) {
        const QString path = dir.filePath(QString::fromLatin1(name));
        if (QFileInfo::exists(path))
            return path;
    }
    log::get("kelvora.paths")->warn("No app icon found.");
    return {};
}

QString get_icon_path() {
    return find_icon_path(ASSETS_DIR);
}

}  // namespace kelvora

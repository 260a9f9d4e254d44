#pragma once

#include <QRgb>
#include <QString>

class QApplication;

namespace kelvora::appui {

// The theme's window background and text colours (the panel's Theme.qml has the same).
inline constexpr QRgb kThemeBackground = 0xff101215;
inline constexpr QRgb kThemeText = 0xffe6e9ef;

// Named options of apply_dark_theme; callers set only what they change:
//   apply_dark_theme(app, {.accent = "#4cc9f0", .font_family = "Inter", .font_size = 14});
struct ThemeOptions {
    QString accent = QStringLiteral("#4cc9f0");
    int radius = 8;
    QString font_family = QStringLiteral("Segoe UI");
    int font_size = 10;  // points for the font, pixels in the style sheet
};

// The application's dark look: Fusion style, palette, font, then the style sheet.
void apply_dark_theme(QApplication& app, const ThemeOptions& options = {});

}  // namespace kelvora::appui

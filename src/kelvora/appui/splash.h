#pragma once

#include <memory>

#include <QSize>
#include <QString>

class QSplashScreen;

namespace kelvora::appui {

// Named options of make_splash; callers set only what they change.
struct SplashOptions {
    QString bg = QStringLiteral("#101215");
    QString fg = QStringLiteral("#E6E9EF");
    QString title = QStringLiteral("Kelvora");
    QString subtitle = QStringLiteral("Loading\u2026");
    QSize size{520, 160};
    QString font_family = QStringLiteral("Segoe UI");
};

// A frameless, always-on-top splash screen with the title and subtitle painted on a card.
// Not shown; the caller owns it.
std::unique_ptr<QSplashScreen> make_splash(const SplashOptions& options = {});

}  // namespace kelvora::appui

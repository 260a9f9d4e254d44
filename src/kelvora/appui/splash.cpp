/*
 * Paints a splash card into a pixmap of the requested size: a flat fill, then the title (bold, 16
 * pt) and subtitle (10 pt) centred horizontally. The pixmap is wrapped in a frameless,
 * always-on-top splash window.
 */
#include "kelvora/appui/splash.h"

#include <QColor>
#include <QFont>
#include <QPainter>
#include <QPixmap>
#include <QSplashScreen>

namespace kelvora::appui {

std::unique_ptr<QSplashScreen> make_splash(const SplashOptions& options) {
    const int w = options.size.width();
    const int h = options.size.height();
    QPixmap pix(w, h);
    pix.fill(QColor(options.bg));

    {
        QPainter p(&pix);
        p.setRenderHint(QPainter::TextAntialiasing, true);
        p.setPen(QColor(options.fg));
        const QFont title_font(options.font_family, 16, QFont::Bold);
        const QFont subtitle_font(options.font_family, 10);
        // With the default height of 160, the middle is at 80. The title box is shifted up 12 px,
        // centring it at 68; the subtitle box is shifted down 16 px, centring it at 96.
        const QRect r(0, 0, w, h);
        // Title centred 12 px above the middle, subtitle 16 px below it.
        p.setFont(title_font);
        p.drawText(r.adjusted(0, -12, 0, -12), Qt::AlignHCenter | Qt::AlignVCenter, options.title);
        p.setFont(subtitle_font);
        p.drawText(r.adjusted(0, 16, 0, 16), Qt::AlignHCenter | Qt::AlignVCenter, options.subtitle);
    }

    return std::make_unique<QSplashScreen>(
        pix, Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::SplashScreen);
}

}  // namespace kelvora::appui

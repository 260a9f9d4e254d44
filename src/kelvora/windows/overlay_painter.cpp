/*
 * Paints one frame's measurements onto an image as a two-column table. Each call builds
 * label/value rows and measures the widest label and the widest value to size both columns. It
 * then fills a translucent rounded box at a fixed margin from the top-left corner and draws each
 * row, with labels in grey and values in white.
 */
#include "kelvora/windows/overlay_painter.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include <QColor>
#include <QFont>
#include <QFontInfo>
#include <QFontMetrics>
#include <QImage>
#include <QPainter>

#include "kelvora/core/value_text.h"

namespace kelvora::windows {
namespace {

constexpr int kPadX = 12;
constexpr int kPadY = 10;
constexpr int kColumnGap = 14;
constexpr int kMargin = 12;

// QFontInfo reports the family that was actually matched, so this equals "Inter" only when that
// font is installed.
QString family_for(const QFont& window_font) {
    const QString inter = QStringLiteral("Inter");
    if (QFontInfo(QFont(inter)).family() == inter)
        return inter;
    return window_font.family();
}

QString q(const std::string& s) {
    return QString::fromStdString(s);
}

}  // namespace

void paint_overlay(QImage& qimg, const OverlayValues& v, const QFont& window_font) {
    if (qimg.isNull())
        return;
    QPainter p(&qimg);
    // A painter that fails to begin on the image draws nothing.
    if (!p.isActive())
        return;
    p.setRenderHint(QPainter::TextAntialiasing, true);

    p.setFont(QFont(family_for(window_font), 16));
    const QFontMetrics fm = p.fontMetrics();
    const QColor label_color(QStringLiteral("#B6BCC8"));
    const QColor value_color(QStringLiteral("#FFFFFF"));

    std::vector<std::pair<QString, QString>> rows = {
        {QStringLiteral("speed"), q(text::fixed(v.speed_env, 2)) + QStringLiteral(" u/s")},
        {QStringLiteral("move"), q(text::fixed(v.pos_move, 2, true))},
        {QStringLiteral("cycles"), QString::number(v.cycles_count)},
    };
    if (v.have_video)
        rows.emplace_back(QStringLiteral("rate"), q(text::fixed(v.rate, 2)) + QStringLiteral("x"));

    // Each row is the font height plus 4 pixels of spacing.
    const int row_h = fm.height() + 4;
    int label_w = 0;
    int value_w = 0;
    for (const auto& [label, value] : rows) {
        label_w = std::max(label_w, fm.horizontalAdvance(label));
        value_w = std::max(value_w, fm.horizontalAdvance(value));
    }
    // Worked example: with label_w 50 and value_w 80, box_w = 24 + 50 + 14 + 80 = 168. With four
    // rows of row_h 23, box_h = 20 + 92 = 112.
    const int box_w = 2 * kPadX + label_w + kColumnGap + value_w;
    const int box_h = 2 * kPadY + row_h * static_cast<int>(rows.size());
    const int x0 = kMargin;
    const int y0 = kMargin;

    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 0, 0, 125));
    p.drawRoundedRect(x0, y0, box_w, box_h, 8, 8);

    const int x_label = x0 + kPadX;
    const int x_value = x_label + label_w + kColumnGap;
    // drawText places text on its baseline, so the first row sits one ascent below the top
    // padding.
    int y = y0 + kPadY + fm.ascent();
    for (const auto& [label, value] : rows) {
        p.setPen(label_color);
        p.drawText(x_label, y, label);
        p.setPen(value_color);
        p.drawText(x_value, y, value);
        y += row_h;
    }
}

}  // namespace kelvora::windows

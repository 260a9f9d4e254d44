/*
 * Tests for paint_overlay, which darkens a rounded box of label and value rows over the top-left
 * corner of a QImage, with an extra rate row when video is present. The tests paint onto white
 * images and measure the box from outside. dark_run counts the non-white pixels from the box's
 * corner offset of 12, and the expected sizes are rebuilt from QFontMetrics of overlay_font. The
 * checks cover box size, background and pen colours, value formatting, and clipping on small or
 * null images.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include <QColor>
#include <QFont>
#include <QFontInfo>
#include <QFontMetrics>
#include <QImage>

#include "kelvora/windows/overlay_painter.h"

using kelvora::windows::OverlayValues;
using kelvora::windows::paint_overlay;

namespace {

// The background every test paints onto; dark_run treats only this exact colour as outside the
// box.
const QColor kWhite(255, 255, 255);

QImage white(int w, int h) {
    QImage img(w, h, QImage::Format_RGB888);
    img.fill(kWhite);
    return img;
}

// Expected widths use Inter at 16 when that family resolves, otherwise the default family at 16.
// The tests pass a plain QFont() to paint_overlay and still expect these metrics.
QFont overlay_font() {
    const bool inter = QFontInfo(QFont("Inter")).family() == "Inter";
    return QFont(inter ? "Inter" : QFont().family(), 16);
}

OverlayValues values(bool have_video) {
    return {.pos_norm = 0.3,
            .pos_move = 0.25,
            .speed_env = 3.14159,
            .rate = 1.25,
            .cycles_count = 12,
            .frame_ms = 8.5,
            .have_video = have_video};
}

// The darkened run along a row or a column that starts at 12 (the box's corner offset).
int dark_run(const QImage& img, bool along_row, int fixed) {
    // The run stops at the first exactly white pixel. Value glyphs are drawn in #FFFFFF, so a scan
    // line must stay clear of text or it ends early.
    int n = 0;
    for (int i = 12; i < (along_row ? img.width() : img.height()); ++i) {
        const QColor c = along_row ? img.pixelColor(i, fixed) : img.pixelColor(fixed, i);
        if (c == kWhite)
            break;
        ++n;
    }
    return n;
}

}  // namespace

TEST(OverlayPainter, BoxSizeFollowsRowsAndFontMetrics) {
    for (bool have_video : {false, true}) {
        QImage img = white(640, 360);
        paint_overlay(img, values(have_video), QFont());
        const QFontMetrics fm(overlay_font(), &img);
        // Each row is the font height plus 4 px.
        const int row_h = fm.height() + 4;
        // The height is 20 px of padding plus one row per line: 3 rows without video, 4 with the
        // rate row.
        const int rows = have_video ? 4 : 3;

        // Column x = 22 and row y = 21 lie inside the box, clear of the rounded corners and
        // of the text (the first text line starts 10 px below the box's top).
        EXPECT_EQ(dark_run(img, false, 22), 20 + rows * row_h) << have_video;

        // The width is 24 px before the labels, then the widest label, a 14 px gap and the widest
        // value text. The rate label and its "1.25x" count only with video.
        int label_w = 0, value_w = 0;
        for (const char* l : {"speed", "move", "cycles", "rate"})
            if (have_video || std::string(l) != "rate")
                label_w = std::max(label_w, fm.horizontalAdvance(l));
        for (const char* v : {"3.14 u/s", "+0.25", "12", "1.25x"})
            if (have_video || std::string(v) != "1.25x")
                value_w = std::max(value_w, fm.horizontalAdvance(v));
        EXPECT_EQ(dark_run(img, true, 21), 24 + label_w + 14 + value_w) << have_video;

        // Outside the box nothing changes; its own corners stay outside the rounding.
        EXPECT_EQ(img.pixelColor(11, 11), kWhite);
        // (12, 12) is the box's own corner, but the rounding leaves it unpainted.
        EXPECT_EQ(img.pixelColor(12, 12), kWhite);
        EXPECT_EQ(img.pixelColor(0, 200), kWhite);
        EXPECT_EQ(img.pixelColor(639, 359), kWhite);
    }
}

TEST(OverlayPainter, TranslucentBlackBackgroundAndTwoPens) {
    QImage img = white(640, 360);
    paint_overlay(img, values(true), QFont());
    // Black at alpha 125 over white.
    const QColor bg = img.pixelColor(14 + 6, 12 + 4);
    // Black at alpha 125 over white leaves 255 x (1 - 125/255) = 130 on each channel.
    EXPECT_NEAR(bg.red(), 130, 1);
    EXPECT_EQ(bg.red(), bg.green());
    EXPECT_EQ(bg.green(), bg.blue());

    const QFontMetrics fm(overlay_font(), &img);
    int label_w = 0;
    for (const char* l : {"speed", "move", "cycles", "rate"})
        label_w = std::max(label_w, fm.horizontalAdvance(l));
    // The values start after the left padding, the widest of all four labels and the gap.
    const int x_value = 24 + label_w + 14;
    auto brightest = [&](int x_from, int x_to) {
        QColor best(0, 0, 0);
        // Scans every row of the four-row box, from its top at 12.
        for (int y = 12; y < 12 + 20 + 4 * (fm.height() + 4); ++y)
            for (int x = x_from; x < x_to; ++x) {
                const QColor c = img.pixelColor(x, y);
                if (c.red() + c.green() + c.blue() > best.red() + best.green() + best.blue())
                    best = c;
            }
        return best;
    };
    // Labels end before the gap; fully covered pixels show the pens' own colours.
    EXPECT_EQ(brightest(24, 24 + label_w), QColor("#B6BCC8"));
    EXPECT_EQ(brightest(x_value, x_value + 60), QColor("#FFFFFF"));
}

TEST(OverlayPainter, ValueTextsSignAndRounding) {
    // The value column widens with its widest text: compare boxes of known texts.
    const QImage device = white(1, 1);
    const QFontMetrics fm(overlay_font(), &device);
    auto box_width = [](const OverlayValues& v) {
        QImage img = white(800, 300);
        paint_overlay(img, v, QFont());
        return dark_run(img, true, 21);
    };
    // Without video the rows are speed, move and cycles, and the base width assumes "cycles" is
    // the widest of these labels.
    const int label_w = fm.horizontalAdvance("cycles");
    const int base = 24 + label_w + 14;
    // Move is shown with an explicit sign and two decimals, so 0 becomes "+0.00" and -12.346
    // rounds to "-12.35".
    const struct {
        double move;
        const char* shown;
    } moves[] = {{0.0, "+0.00"}, {-0.1, "-0.10"}, {0.25, "+0.25"}, {-12.346, "-12.35"}};
    for (const auto& m : moves) {
        OverlayValues v = values(false);
        v.speed_env = 0.0;  // "0.00 u/s"
        v.pos_move = m.move;
        v.cycles_count = 1;
        // The value column is as wide as the widest of the three value texts, so a longer move
        // text widens the box.
        const int widest = std::max({fm.horizontalAdvance("0.00 u/s"),
                                     fm.horizontalAdvance(m.shown), fm.horizontalAdvance("1")});
        EXPECT_EQ(box_width(v), base + widest) << m.shown;
    }
}

TEST(OverlayPainter, SmallAndEmptyImagesAreCutOffSafely) {
    QImage tiny = white(20, 18);
    paint_overlay(tiny, values(true), QFont());
    EXPECT_EQ(tiny.pixelColor(11, 11), kWhite);
    // x 5 lies left of the box's start at 12, so it stays white even on the bottom row.
    EXPECT_EQ(tiny.pixelColor(5, 17), kWhite);
    EXPECT_NE(tiny.pixelColor(19, 17), kWhite);  // the box runs on past the edge

    // A 5 x 5 image lies wholly before the box's offset, so no pixel changes.
    QImage dot = white(5, 5);
    paint_overlay(dot, values(false), QFont());
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 5; ++x)
            EXPECT_EQ(dot.pixelColor(x, y), kWhite);

    QImage none;
    paint_overlay(none, values(false), QFont());
    // Painting onto a null image leaves it null.
    EXPECT_TRUE(none.isNull());
}

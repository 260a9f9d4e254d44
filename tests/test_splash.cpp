/*
 * Tests the splash card made by make_splash by rendering its pixmap and scanning it for text.
 * ink_bands groups the rows that differ from the background colour into bands, giving each line of
 * text a pixel bounding box. The tests compare these boxes across default options, another card
 * size and an empty line, to check vertical placement and horizontal centring. They also check the
 * window flags and that the pixels use the chosen colours.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

#include <QColor>
#include <QFont>
#include <QFontMetrics>
#include <QImage>
#include <QSplashScreen>

#include "kelvora/appui/splash.h"

using kelvora::appui::make_splash;
using kelvora::appui::SplashOptions;

namespace {

// The box of one run of inked rows. left starts very large and right at -1, so the first row's min
// and max replace them.
struct Band {
    int top = -1, bottom = -1, left = 1 << 30, right = -1;  // inclusive, in pixels
};

// Converting to RGB32 gives opaque pixels in one known format, so pixelColor can be compared
// directly with a plain QColor.
QImage picture(const QSplashScreen& s) {
    return s.pixmap().toImage().convertToFormat(QImage::Format_RGB32);
}

// Rows that hold any pixel other than `bg`, grouped into runs separated by blank rows.
std::vector<Band> ink_bands(const QImage& img, QColor bg) {
    std::vector<Band> bands;
    bool in_band = false;
    for (int y = 0; y < img.height(); ++y) {
        // -1 marks a row in which no pixel differs from the background.
        int left = -1, right = -1;
        for (int x = 0; x < img.width(); ++x) {
            if (img.pixelColor(x, y) != bg) {
                if (left < 0)
                    left = x;
                right = x;
            }
        }
        // A blank row ends the current band, so the next inked row starts a new one. For example,
        // ink on rows 60–75 and 88–104 gives two bands.
        if (left < 0) {
            in_band = false;
            continue;
        }
        // Only the first inked row after a blank row starts a band. Later rows just extend
        // bands.back().
        if (!in_band)
            bands.push_back({y, y, left, right});
        in_band = true;
        Band& b = bands.back();
        b.bottom = y;
        b.left = std::min(b.left, left);
        b.right = std::max(b.right, right);
    }
    return bands;
}

}  // namespace

TEST(Splash, WindowSizeAndFlags) {
    const auto splash = make_splash({.bg = "#101215", .fg = "#E6E9EF"});
    ASSERT_NE(splash, nullptr);
    EXPECT_EQ(splash->pixmap().size(), QSize(520, 160));
    EXPECT_FALSE(splash->isVisible());
    EXPECT_EQ(splash->parent(), nullptr);
    const Qt::WindowFlags f = splash->windowFlags();
    EXPECT_TRUE(f.testFlag(Qt::FramelessWindowHint));
    EXPECT_TRUE(f.testFlag(Qt::WindowStaysOnTopHint));
    // The window-type bits are masked out because the frameless and stays-on-top hints are
    // combined with the SplashScreen type in the same flags value.
    EXPECT_EQ(f & Qt::WindowType_Mask, Qt::SplashScreen);
    EXPECT_TRUE(splash->message().isEmpty());
}

TEST(Splash, TwoCentredLinesAtTheirHeights) {
    const QColor bg("#101215"), fg("#E6E9EF");
    // The default options are expected to draw with the bg and fg colours declared above.
    const QImage img = picture(*make_splash());
    const auto bands = ink_bands(img, bg);
    // The bands come out top to bottom, so bands[0] is the title and bands[1] the subtitle.
    ASSERT_EQ(bands.size(), 2u);

    // Each line is centred on its rectangle's middle: 12 px above the card's middle and
    // 16 px below it; its ink lies within one line height around that centre.
    const std::pair<int, QFont> lines[] = {{68, QFont("Segoe UI", 16, QFont::Bold)},
                                           {96, QFont("Segoe UI", 10)}};
    for (std::size_t i = 0; i < 2; ++i) {
        const int centre = lines[i].first;
        // Half a line height of this font, plus 1 px of slack for rounding.
        const int half = QFontMetrics(lines[i].second).height() / 2 + 1;
        EXPECT_GE(bands[i].top, centre - half) << i;
        EXPECT_LE(bands[i].bottom, centre + half) << i;
        // The text is centred when the blank margins on each side match within 3 px.
        const int left_gap = bands[i].left, right_gap = img.width() - 1 - bands[i].right;
        EXPECT_LE(std::abs(left_gap - right_gap), 3) << i;
    }
    // The title is wider and taller than the subtitle.
    EXPECT_GT(bands[0].bottom - bands[0].top, bands[1].bottom - bands[1].top);

    // Text pixels are blends of the two colours, and fully covered ones are the text colour.
    bool solid_fg = false;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) {
            const QColor c = img.pixelColor(x, y);
            solid_fg |= c == fg;
            // Only the red channel is checked. It must lie between the background's 0x10 (16) and
            // the text colour's 0xE6 (230), as a blend of the two would.
            EXPECT_TRUE(c.red() >= bg.red() && c.red() <= fg.red()) << x << "," << y;
        }
    EXPECT_TRUE(solid_fg);
}

TEST(Splash, LinesFollowTheMiddleOfOtherSizes) {
    const QColor bg("#101215");
    const auto big = ink_bands(picture(*make_splash()), bg);
    const auto small = ink_bands(picture(*make_splash({.size = {300, 100}})), bg);
    ASSERT_EQ(big.size(), 2u);
    ASSERT_EQ(small.size(), 2u);
    // Centres at 68/96 for 160 px, 38/66 for 100 px: the same 30-px shift for both lines.
    for (std::size_t i = 0; i < 2; ++i) {
        // The card's middle moves from 80 to 50 when the height drops from 160 to 100, so each
        // line moves up by 30 px.
        EXPECT_EQ(big[i].top - small[i].top, 30) << i;
        EXPECT_EQ(big[i].bottom - small[i].bottom, 30) << i;
        // left + right is twice the horizontal centre. The widths differ by 220 px, so the centres
        // move by 110 px and the sums by 220.
        EXPECT_EQ((big[i].left + big[i].right) - (small[i].left + small[i].right), 220) << i;
    }
}

TEST(Splash, EmptyLineLeavesTheOtherInPlace) {
    const QColor bg("#101215");
    const auto both = ink_bands(picture(*make_splash()), bg);
    const auto no_title = ink_bands(picture(*make_splash({.title = ""})), bg);
    const auto no_subtitle = ink_bands(picture(*make_splash({.subtitle = ""})), bg);
    ASSERT_EQ(both.size(), 2u);
    // With one line empty, only one band remains. It must sit exactly where that line sat when
    // both lines were drawn.
    ASSERT_EQ(no_title.size(), 1u);
    ASSERT_EQ(no_subtitle.size(), 1u);
    EXPECT_EQ(no_title[0].top, both[1].top);
    EXPECT_EQ(no_title[0].bottom, both[1].bottom);
    EXPECT_EQ(no_subtitle[0].top, both[0].top);
    EXPECT_EQ(no_subtitle[0].bottom, both[0].bottom);
}

TEST(Splash, ColoursAndTextAreOptions) {
    const auto splash = make_splash({.bg = "#203040", .fg = "#ff0000", .title = "X"});
    const QImage img = picture(*splash);
    EXPECT_EQ(img.pixelColor(0, 0), QColor("#203040"));
    // The corners (0,0) and (519,159) are the first and last pixels of the 520×160 card, and both
    // lie outside the text.
    EXPECT_EQ(img.pixelColor(519, 159), QColor("#203040"));
    bool red = false;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            red |= img.pixelColor(x, y) == QColor("#ff0000");
    EXPECT_TRUE(red);
    // The default subtitle ends in a single ellipsis character, U+2026, not three dots.
    EXPECT_EQ(SplashOptions{}.subtitle, QString::fromUtf8("Loading\u2026"));
}

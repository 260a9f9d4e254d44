/*
 * Checks AspectLabel's geometry. The minimum size and the size hint follow from a minimum width
 * and an aspect ratio, and heightForWidth truncates. A maximum size changes neither rule, and a
 * non-positive aspect throws at construction without leaving a child in the parent.
 */
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>

#include <QSizePolicy>
#include <QWidget>

#include "kelvora/utils.h"

using kelvora::AspectLabel;

// Each row's minimum height is min_width / aspect cut to an int. The hint uses the larger of
// min_width and 640, so 320 at 16:9 gives a 320×180 minimum but a 640×360 hint.
TEST(AspectLabel, GeometryTable) {
    const struct {
        double aspect;
        int min_width;
        QSize minimum, hint;
    } cases[] = {
        {16.0 / 9.0, 640, {640, 360}, {640, 360}},
        {16.0 / 9.0, 320, {320, 180}, {640, 360}},  // the hint never goes below 640 wide
        {16.0 / 9.0, 800, {800, 450}, {800, 450}},
        {4.0 / 3.0, 640, {640, 480}, {640, 480}},
        {16.0 / 9.0, 700, {700, 393}, {700, 393}},  // 393.75 is cut, not rounded
    };
    for (const auto& c : cases) {
        AspectLabel label(c.aspect, c.min_width);
        EXPECT_EQ(label.minimumSize(), c.minimum) << c.aspect << " " << c.min_width;
        EXPECT_EQ(label.sizeHint(), c.hint) << c.aspect << " " << c.min_width;
        EXPECT_EQ(label.aspect, c.aspect);
    }
}

TEST(AspectLabel, DefaultsAndPolicy) {
    AspectLabel label;
    // The default aspect is 16/9 as a double, and the default minimum width is 640.
    EXPECT_EQ(label.aspect, 1.7777777777777777);
    EXPECT_EQ(label.minimumSize(), QSize(640, 360));
    EXPECT_EQ(label.sizeHint(), QSize(640, 360));
    EXPECT_EQ(label.sizePolicy().horizontalPolicy(), QSizePolicy::Expanding);
    EXPECT_EQ(label.sizePolicy().verticalPolicy(), QSizePolicy::Minimum);
    EXPECT_TRUE(label.sizePolicy().hasHeightForWidth());
    // QLabel alone answers false without word wrap; this one always answers true.
    EXPECT_FALSE(label.wordWrap());
    EXPECT_TRUE(label.text().isEmpty());
    EXPECT_TRUE(label.hasHeightForWidth());
}

// Each height is width / aspect cut to an int: 641 gives 360.56 → 360 and 1000 gives 562.5 → 562,
// while widths 0 and 1 both give 0.
TEST(AspectLabel, HeightForWidthTruncates) {
    const AspectLabel wide;
    const struct {
        int w, h;
    } cases[] = {{0, 0},     {1, 0},      {640, 360},  {641, 360},
                 {700, 393}, {1000, 562}, {1280, 720}, {1920, 1080}};
    for (const auto& c : cases)
        EXPECT_EQ(wide.heightForWidth(c.w), c.h) << c.w;

    const AspectLabel four_three(4.0 / 3.0);
    EXPECT_EQ(four_three.heightForWidth(1000), 750);
}

// A 1280×720 maximum neither caps heightForWidth(1920) nor changes the hint.
TEST(AspectLabel, MaximumSizeLeavesTheGeometryRulesAlone) {
    AspectLabel label;
    label.setMaximumSize(1280, 720);
    EXPECT_EQ(label.heightForWidth(1920), 1080);
    EXPECT_EQ(label.sizeHint(), QSize(640, 360));
}

TEST(AspectLabel, ZeroOrNegativeAspectIsRefused) {
    QWidget parent;
    // -0.0 compares equal to zero, so it is refused like 0.0.
    for (double aspect : {0.0, -0.0, -1.5}) {
        EXPECT_THROW(AspectLabel(aspect, 640, &parent), std::invalid_argument) << aspect;
    }
    // Nothing half-built is left behind in the parent.
    EXPECT_TRUE(parent.findChildren<QWidget*>().isEmpty());
}

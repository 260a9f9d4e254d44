/*
 * Checks the one-line text made from a cycle event and the nine-key map a metrics record gives the
 * panel, including how a missing cycle text differs from an empty one.
 */
#include <gtest/gtest.h>

#include "kelvora/workers/metrics_record.h"

using kelvora::core::CycleEvent;
using kelvora::workers::cycle_text;
using kelvora::workers::MetricsRecord;

// Amplitude is printed to two decimals, and the last event value is printed times 60 to one
// decimal: 1.25 gives 75.0 cpm and 3.333… gives 200.0. The exact tie 0.125 is expected as 0.12.
TEST(MetricsRecord, CycleText) {
    const struct {
        CycleEvent ev;
        const char* text;
    } cases[] = {
        {{0.0, "down-up", 0.4213, 0.8, 1.25}, "down-up  amp 0.42  75.0 cpm"},
        {{0.0, "up-down", 1.005, 0.0, 0.0}, "up-down  amp 1.00  0.0 cpm"},  // 1.005 is below
        {{0.0, "up-down", 0.125, 0.3, 3.3333333333333335}, "up-down  amp 0.12  200.0 cpm"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(cycle_text(c.ev), c.text);
}

// A missing cycle text is expected as a null QVariant under its key, not as an absent key. cycles
// and visible must keep their int and bool types.
TEST(MetricsRecord, PanelMapHasTheNineKeysAndANullCycleText) {
    MetricsRecord r{0.875, -0.5, 3.25, 0.125, 7, std::nullopt, "tracking", 0, true};
    auto m = r.to_variant_map();
    EXPECT_EQ(m.size(), 9);
    EXPECT_EQ(m["rate"].toDouble(), 0.875);
    EXPECT_EQ(m["pos"].toDouble(), -0.5);
    EXPECT_EQ(m["speed"].toDouble(), 3.25);
    EXPECT_EQ(m["move"].toDouble(), 0.125);
    EXPECT_EQ(m["cycles"].typeId(), QMetaType::Int);
    EXPECT_EQ(m["cycles"].toInt(), 7);
    EXPECT_TRUE(m.contains("cycle_text"));
    EXPECT_TRUE(m["cycle_text"].isNull());
    EXPECT_EQ(m["status"].toString(), "tracking");
    EXPECT_EQ(m["lost"].toInt(), 0);
    EXPECT_EQ(m["visible"].typeId(), QMetaType::Bool);
    EXPECT_TRUE(m["visible"].toBool());

    r.cycle_text = "down-up  amp 0.42  75.0 cpm";
    m = r.to_variant_map();
    EXPECT_EQ(m["cycle_text"].toString(), "down-up  amp 0.42  75.0 cpm");
    r.cycle_text = "";
    EXPECT_FALSE(r.to_variant_map()["cycle_text"].isNull());  // an empty text is a value
}

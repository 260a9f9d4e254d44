// The whole pipeline without a window: the real tracker on a synthetic sine sequence, the
// real UDP client (port from VAM_PORT) and a real receiver on 127.0.0.1.

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <regex>

#include "support/scripted_source.h"
#include "support/stats.h"
#include "support/synthetic.h"
#include "support/worker_rig.h"

using kelvora::testing::decode_floats;
using kelvora::testing::ScriptedSource;
using kelvora::testing::SineSequence;
using kelvora::testing::WorkerRig;

using kelvora::testing::correlation;

namespace {}  // namespace

TEST(WorkerPipeline, SineSequenceThroughTheWholeLoop) {
    SineSequence seq;
    seq.frames = 240;  // four seconds at 60 passes a second: six full strokes
    WorkerRig rig(nullptr, /*vam_from_env=*/true);
    rig.keep_frames = false;
    auto source = std::make_shared<ScriptedSource>([&](int i) -> std::optional<cv::Mat> {
        if (i >= seq.frames) {
            rig.worker->stop();
            return std::nullopt;
        }
        return seq.frame(i);
    });
    auto& w = rig.make_worker(source);
    ASSERT_EQ(rig.vam.addr.second, rig.rx.port());
    w.loop();

    const auto results = rig.results();
    ASSERT_EQ(static_cast<int>(results.size()), seq.frames);
    std::vector<double> pos, up;
    for (int i = 0; i < seq.frames; ++i) {
        const auto& r = results[static_cast<std::size_t>(i)];
        ASSERT_EQ(r.datagrams.size(), 1u) << i;  // one datagram per processed pass
        ASSERT_EQ(r.datagrams[0].size(), 16u) << i;
        const auto f = decode_floats(r.datagrams[0]);
        EXPECT_GE(f[3], 0.25f) << i;
        EXPECT_LE(f[3], 1.5f) << i;
        EXPECT_GE(f[2], 0.0f) << i;
        EXPECT_LE(std::abs(f[0]), 1.5f) << i;
        if (i >= 30) {  // after the tracker has locked on
            pos.push_back(f[0]);
            up.push_back(-std::sin(2 * std::numbers::pi * seq.hz * seq.time(i)));
        }
    }
    // Positions rise and fall with the disc (positive upwards).
    EXPECT_GT(correlation(pos, up), 0.9);
    EXPECT_GT(*std::max_element(pos.begin(), pos.end()), 0.5);
    EXPECT_LT(*std::min_element(pos.begin(), pos.end()), -0.5);

    // Half-strokes: a text on the pass that completed one, none on the next.
    const std::regex text(R"((down-up|up-down)  amp \d+\.\d\d  \d+\.\d cpm)");
    int strokes = 0;
    for (std::size_t i = 0; i + 1 < results.size(); ++i) {
        const auto& m = results[i].metrics;
        if (!m.cycle_text)
            continue;
        ++strokes;
        EXPECT_TRUE(std::regex_match(*m.cycle_text, text)) << *m.cycle_text;
        EXPECT_EQ(m.cycles, strokes);
        EXPECT_FALSE(results[i + 1].metrics.cycle_text);
        EXPECT_EQ(results[i + 1].metrics.cycles, m.cycles);
    }
    EXPECT_GE(strokes, 8);

    // Telemetry: never faster than 30 a second.
    const auto tel = rig.telemetry();
    ASSERT_GE(tel.size(), 70u);
    for (std::size_t i = 1; i < tel.size(); ++i)
        EXPECT_GE(tel[i].mono - tel[i - 1].mono, 1.0 / 30.0 - 1e-9) << i;
    EXPECT_EQ(rig.finished(), 1);
}

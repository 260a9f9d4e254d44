/*
 * Checks camera discovery, probing and labelling against a scripted fake device set whose journal
 * records, in order, every open, property request, grab, retrieve, release and pause. Discovery
 * tests go through the public entry point, which writes progress to a captured stream, or call
 * _scan_cameras directly. Probe tests drive _is_streaming on one fake device. Label tests feed
 * index lists and optional device names to the naming helpers. Expected journals are compared
 * whole, so order matters as much as content.
 */
#include "kelvora/core/camera_utils.h"

#include <sstream>
#include <stdexcept>

#include <gtest/gtest.h>
#include <opencv2/videoio.hpp>

#include "support/fake_video_device.h"

namespace {

using namespace kelvora::core;
using kelvora::testing::FakeCameras;
using kelvora::testing::FakeStep;
using kelvora::testing::solid_frame;
using Journal = std::vector<std::string>;
using Labels = std::vector<std::string>;

// Property requests each probed device receives after opening, in this order; expected journals
// splice it in.
const Journal kProbe = {"set width 320", "set height 240", "set fps 15"};

// Appends b to a copy of a, so expected journals can be built from pieces with +.
Journal operator+(Journal a, const Journal& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

class Discovery : public ::testing::Test {
  protected:
    // Runs the public discovery with the fake factory and clock, writing progress into out for
    // comparison.
    std::pair<std::vector<int>, Labels> discover() {
        return get_camera_devices(cams.factory(), cams.clock(), out);
    }
    FakeCameras cams;
    std::ostringstream out;
};

TEST_F(Discovery, NoDeviceGivesIndexZeroAndExactlyTheTwoProgressLines) {
    const auto [indices, labels] = discover();

    // No index delivered a frame, so the result falls back to index 0 with a generic label.
    EXPECT_EQ(indices, (std::vector<int>{0}));
    EXPECT_EQ(labels, (Labels{"Camera 0"}));
    EXPECT_EQ(out.str(),
              "[CameraUtils] Scanning for devices...\n"
              "[CameraUtils] Found 1 devices: ['Camera 0']\n");
    // Three indexes are scanned by default; each tries DirectShow, then the automatic back-end,
    // and even a failed open is released.
    Journal expected;
    for (const char* i : {"0", "1", "2"}) {
        expected = expected + Journal{std::string("open ") + i + " DSHOW", "release",
                                      std::string("open ") + i + " ANY", "release"};
    }
    EXPECT_EQ(cams.journal(), expected);
}

TEST_F(Discovery, ListsTheIndexesThatDeliverAndReleasesEachBeforeTheNext) {
    // 0 streams at once; 1 opens with DirectShow but never delivers (the automatic back-end
    // would open it, but is not tried); 2 opens only automatically and delivers on the 2nd try.
    cams.on_open(0, cv::CAP_DSHOW, FakeCameras::Open::opens);
    cams.script(0, {FakeStep::frame_of(solid_frame(1))});
    cams.on_open(1, cv::CAP_DSHOW, FakeCameras::Open::opens);
    cams.on_open(1, 0, FakeCameras::Open::opens);
    cams.on_open(2, 0, FakeCameras::Open::opens);
    cams.script(2, {FakeStep::retrieve_empty(), FakeStep::frame_of(solid_frame(2))});

    const auto [indices, labels] = discover();

    EXPECT_EQ(indices, (std::vector<int>{0, 2}));
    EXPECT_EQ(labels, (Labels{"Camera 0", "Camera 2"}));
    EXPECT_EQ(out.str(),
              "[CameraUtils] Scanning for devices...\n"
              "[CameraUtils] Found 2 devices: ['Camera 0', 'Camera 2']\n");
    // One unsuccessful probe attempt: grab, retrieve, then a 10 ms pause; a successful attempt has
    // no pause after it.
    const Journal attempt = {"grab", "retrieve", "sleep 10"};
    // Index 1 gives up after three attempts and is released; index 2 fails its first attempt and
    // succeeds on the second, so it shows one attempt plus the good grab.
    EXPECT_EQ(cams.journal(),
              (Journal{"open 0 DSHOW"} + kProbe + Journal{"grab", "retrieve", "release"} +
               Journal{"open 1 DSHOW"} + kProbe + attempt + attempt + attempt + Journal{"release"} +
               Journal{"open 2 DSHOW", "release", "open 2 ANY"} + kProbe + attempt +
               Journal{"grab", "retrieve", "release"}));
    // No fake device stays open once the scan returns.
    EXPECT_EQ(cams.open_devices(), 0);
}

TEST_F(Discovery, AProbeRequestThatThrowsSkipsTheOtherRequestsButStillProbes) {
    cams.on_open(0, cv::CAP_DSHOW, FakeCameras::Open::opens);
    cams.set_raises(cv::CAP_PROP_FRAME_WIDTH, "no such property");
    cams.script(0, {FakeStep::frame_of(solid_frame(1))});

    // Scanning one index covers only index 0; the throwing width request ends the settings, so
    // height and fps are never requested, yet grab and retrieve still run.
    EXPECT_EQ(_scan_cameras(1, cams.factory(), *cams.clock()), (std::vector<int>{0}));
    EXPECT_EQ(cams.journal(),
              (Journal{"open 0 DSHOW", "set width 320", "grab", "retrieve", "release"}));
}

// One way a probe can throw; tail is how the journal must end.
struct ErrorCase {
    std::string name;
    FakeCameras::Open open;
    std::vector<FakeStep> script;
    Journal tail;
};
// Makes gtest print the case by its name.
void PrintTo(const ErrorCase& c, std::ostream* os) {
    *os << c.name;
}

class DiscoveryError : public Discovery, public ::testing::WithParamInterface<ErrorCase> {};

// An exception on index 1 escapes discovery as std::runtime_error after the scan line but before
// the result line, and no device is left open.
TEST_P(DiscoveryError, LeavesWithTheDeviceReleasedAndNoSecondLine) {
    cams.on_open(1, cv::CAP_DSHOW, GetParam().open);
    cams.script(1, GetParam().script);

    EXPECT_THROW(discover(), std::runtime_error);
    EXPECT_EQ(out.str(), "[CameraUtils] Scanning for devices...\n");
    const Journal journal = cams.journal();
    // Only the end is compared, because index 0's failed opens come first.
    ASSERT_GE(journal.size(), GetParam().tail.size());
    EXPECT_EQ(Journal(journal.end() - static_cast<long>(GetParam().tail.size()), journal.end()),
              GetParam().tail);
    EXPECT_EQ(cams.open_devices(), 0);
}

// A throwing grab is followed by release with no retrieve; when construction itself throws, the
// journal ends at that open, and the release just before it belongs to index 0's automatic
// back-end.
INSTANTIATE_TEST_SUITE_P(
    Errors, DiscoveryError,
    ::testing::Values(
        ErrorCase{"grab_raises",
                  FakeCameras::Open::opens,
                  {FakeStep::grab_raises("device lost")},
                  Journal{"open 1 DSHOW"} + kProbe + Journal{"grab", "release"}},
        ErrorCase{"retrieve_raises",
                  FakeCameras::Open::opens,
                  {FakeStep::retrieve_raises("decode failed")},
                  Journal{"open 1 DSHOW"} + kProbe + Journal{"grab", "retrieve", "release"}},
        ErrorCase{
            "construction_raises", FakeCameras::Open::raises, {}, {"release", "open 1 DSHOW"}}),
    [](const auto& info) { return info.param.name; });

// tries and wait_ms go straight to _is_streaming; journal is what must follow the open and the
// probe settings.
struct ProbeCase {
    std::string name;
    int tries;
    int wait_ms;
    std::vector<FakeStep> script;
    bool streaming;
    Journal journal;
};
void PrintTo(const ProbeCase& c, std::ostream* os) {
    *os << c.name;
}

class Probe : public ::testing::TestWithParam<ProbeCase> {};

TEST_P(Probe, AttemptsAndPauses) {
    FakeCameras cams;
    cams.on_open(0, 0, FakeCameras::Open::opens);
    cams.script(0, GetParam().script);
    const auto device = cams.factory()(0, 0);

    EXPECT_EQ(_is_streaming(*device, GetParam().tries, GetParam().wait_ms, *cams.clock()),
              GetParam().streaming);
    // The probe settings appear even when tries is zero and no attempt follows.
    EXPECT_EQ(cams.journal(), (Journal{"open 0 ANY"} + kProbe + GetParam().journal));
}

// Six tries that never deliver pause 30 ms after every attempt, the last included; a delivering
// attempt returns true at once with no pause.
INSTANTIATE_TEST_SUITE_P(
    Cases, Probe,
    ::testing::Values(ProbeCase{"no_tries", 0, 30, {FakeStep::frame_of(solid_frame(1))}, false, {}},
                      ProbeCase{
                          "never_delivers_pauses_after_every_attempt",
                          6,
                          30,
                          {},
                          false,
                          Journal{"grab", "retrieve", "sleep 30", "grab", "retrieve", "sleep 30",
                                  "grab", "retrieve", "sleep 30", "grab", "retrieve", "sleep 30",
                                  "grab", "retrieve", "sleep 30", "grab", "retrieve", "sleep 30"}},
                      ProbeCase{"failed_grab_is_ignored_when_retrieve_has_a_frame",
                                3,
                                10,
                                {FakeStep::retrieve_fails(), FakeStep::frame_of(solid_frame(1))},
                                true,
                                {"grab", "retrieve", "sleep 10", "grab", "retrieve"}}),
    [](const auto& info) { return info.param.name; });

// With zero indexes to scan the result still falls back to {0}.
TEST(Scan, NoDevicesToProbeGivesIndexZeroWithoutOpeningAnything) {
    FakeCameras cams;
    EXPECT_EQ(_scan_cameras(0, cams.factory(), *cams.clock()), (std::vector<int>{0}));
    EXPECT_TRUE(cams.journal().empty());
}

// ---------------------------------------------------------------------------
// labels

TEST(Labels, ChosenByTheSystemsName) {
    // Pins the host to Linux, where the one-argument call gives generic names.
    EXPECT_EQ(platform_system(), "linux");
    const std::vector<int> indices = {0, 2};
    EXPECT_EQ(_guess_names_for_os(indices), (Labels{"Camera 0", "Camera 2"}));
    EXPECT_EQ(_guess_names_for_os(indices, "darwin"), (Labels{"Camera 0", "Camera 2"}));
    EXPECT_EQ(_guess_names_for_os(indices, "freebsd"), (Labels{"Camera 0", "Camera 2"}));
    // This system has no device names: the Windows form falls back to generic names.
    EXPECT_EQ(_guess_names_for_os(indices, "windows"),
              (Labels{"Camera 0  [#0]", "Camera 2  [#2]"}));
}

// names is the device-name list handed to the Windows form; nullopt and an empty list both give
// generic names.
struct WindowsCase {
    std::string name;
    std::vector<int> indices;
    std::optional<std::vector<std::string>> names;
    Labels labels;
};
void PrintTo(const WindowsCase& c, std::ostream* os) {
    *os << c.name;
}

class WindowsLabels : public ::testing::TestWithParam<WindowsCase> {};

// Names are taken in list order, not by index: with indices {0, 2} the first two names are used
// and the third is ignored, and an index with no name left gets Camera N; every label ends in two
// spaces and [#index].
TEST_P(WindowsLabels, PairNamesWithIndexesByPosition) {
    EXPECT_EQ(_windows_guess_names(GetParam().indices, GetParam().names), GetParam().labels);
}

// A name gets (virtual) when it holds a keyword in any letter case, even inside a longer word as
// Mobsters Cam shows; non-ASCII names pass through unchanged.
INSTANTIATE_TEST_SUITE_P(
    Table, WindowsLabels,
    ::testing::Values(
        WindowsCase{"no_names", {0}, std::nullopt, {"Camera 0  [#0]"}},
        WindowsCase{"empty_names", {0, 1}, Labels{}, {"Camera 0  [#0]", "Camera 1  [#1]"}},
        WindowsCase{"names_but_no_frames", {0}, Labels{"Logitech BRIO"}, {"Logitech BRIO  [#0]"}},
        WindowsCase{"third_name_unused",
                    {0, 2},
                    Labels{"A Cam", "B Cam", "C Cam"},
                    {"A Cam  [#0]", "B Cam  [#2]"}},
        WindowsCase{"fewer_names_than_indexes",
                    {0, 1},
                    Labels{"HD Webcam"},
                    {"HD Webcam  [#0]", "Camera 1  [#1]"}},
        WindowsCase{
            "virtual_keywords_any_case_and_inside_words",
            {0, 1, 2, 3, 4, 5, 6, 7},
            Labels{"OBS Virtual Camera", "Already VIRTUAL", "NVIDIA Broadcast", "XSplit VCam",
                   "Snapshot Cam", "Iriun Webcam", "Mobsters Cam", "Integrated Camera"},
            {"OBS Virtual Camera (virtual)  [#0]", "Already VIRTUAL (virtual)  [#1]",
             "NVIDIA Broadcast (virtual)  [#2]", "XSplit VCam (virtual)  [#3]",
             "Snapshot Cam (virtual)  [#4]", "Iriun Webcam (virtual)  [#5]",
             "Mobsters Cam (virtual)  [#6]", "Integrated Camera  [#7]"}},
        WindowsCase{
            "non_ascii_name_kept", {0}, Labels{"Caméra intégrée"}, {"Caméra intégrée  [#0]"}}),
    [](const auto& info) { return info.param.name; });

}  // namespace

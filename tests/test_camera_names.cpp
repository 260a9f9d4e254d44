/*
 * Tests setupapi_camera_names against FakeSetup, a scripted device-setup API that journals every
 * call. The function converts both class strings, then opens the camera class and enumerates its
 * members. For each member it reads the friendly name, or failing that the description, growing
 * the buffer when a read reports it is too small, and it destroys every set it opened. Imaging is
 * tried only when the camera class yields no name, names holding excluded words are dropped, and
 * an empty outcome is nullopt.
 */
#include "kelvora/platform/camera_names.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <stdexcept>

#include <gtest/gtest.h>

namespace {

using namespace kelvora::platform;
using Names = std::vector<std::string>;
using Journal = std::vector<std::string>;

// FakeSetup answers code kFriendly with the friendly name and any other code with the description.
constexpr std::uint32_t kFriendly = 12;
constexpr std::uint32_t kDesc = 0;
// These are the codes the fake leaves for last_error: kInsufficient after a buffer that is too
// small, kInvalidData for a property that does not exist.
constexpr std::uint32_t kInsufficient = 122;
constexpr std::uint32_t kInvalidData = 13;
const std::u16string kCameraClass = u"{CA3E7AB9-B4C3-4AE6-8251-579EF933890F}";
const std::u16string kImageClass = u"{6BDD1FC6-810F-11D0-BEC7-08002BE2092F}";

// How one property of a member answers a read.
struct Prop {
    // text has a NUL after its value, and unterminated fills exactly its length. always_too_small
    // demands 602 bytes whatever the buffer, too_small_no_size reports zero needed bytes, and
    // raises throws from the read.
    enum class Kind { text, unterminated, missing, always_too_small, too_small_no_size, raises };
    Kind kind = Kind::missing;
    std::u16string value;

    static Prop text(std::u16string v) { return {Kind::text, std::move(v)}; }
    static Prop unterminated(std::u16string v) { return {Kind::unterminated, std::move(v)}; }
    static Prop missing() { return {}; }
    static Prop always_too_small() { return {Kind::always_too_small, {}}; }
    static Prop too_small_no_size() { return {Kind::too_small_no_size, {}}; }
    static Prop raises() { return {Kind::raises, {}}; }
};

struct Member {
    Prop friendly;
    Prop desc = Prop::missing();
};

Member named(std::u16string name) {
    return {Prop::text(std::move(name))};
}

// A scripted device-setup API: classes are either missing (the set does not open) or lists of
// members. Calls are journaled.
class FakeSetup final : public DeviceSetup {
  public:
    // An empty list means the class opens but has no members. nullopt makes get_class_devs return
    // invalid_dev_info_set.
    std::optional<std::vector<Member>> camera = std::vector<Member>{};
    std::optional<std::vector<Member>> image = std::vector<Member>{};
    std::map<std::u16string, std::int32_t> clsid_failures;
    Journal journal;
    int destroyed = 0;

    // Conversion returns the scripted failure code for that string if there is one. Otherwise it
    // gives a Guid whose Data1 is 1 for the camera class and 2 for any other, which later calls
    // use to tell the classes apart.
    std::int32_t clsid_from_string(const std::u16string& text, Guid& guid) override {
        journal.push_back(text == kCameraClass ? "clsid Camera" : "clsid Imaging");
        if (auto it = clsid_failures.find(text); it != clsid_failures.end())
            return it->second;
        guid = Guid{};
        guid.Data1 = text == kCameraClass ? 1 : 2;
        return 0;
    }
    std::string error_message(std::int32_t) override { return "Invalid class string"; }

    // The set handle is that Data1, and any flags other than 2 are journaled as wrong.
    DevInfoSet get_class_devs(const Guid& g, std::uint32_t flags) override {
        journal.push_back(std::string("open ") + (g.Data1 == 1 ? "Camera" : "Imaging") +
                          (flags == 2 ? "" : " with wrong flags"));
        const auto& cls = g.Data1 == 1 ? camera : image;
        return cls ? g.Data1 : invalid_dev_info_set;
    }

    // The member index doubles as DevInst so the property read can find its member, and
    // enumeration ends at the first index past the list.
    bool enum_device_info(DevInfoSet set, std::uint32_t i, DevInfoData& data) override {
        if (data.cbSize != sizeof(DevInfoData))
            journal.push_back("cbSize not set");
        const auto& members = *(set == 1 ? camera : image);
        data.DevInst = i;
        return i < members.size();
    }

    bool get_device_registry_property(DevInfoSet set, DevInfoData& data, std::uint32_t prop,
                                      void* buffer, std::uint32_t bytes,
                                      std::uint32_t* required) override {
        // Entries read like "read 12 512": the property code, then the buffer size in bytes. Past
        // 100 entries the fake throws, so a read loop that never ends fails instead of hanging.
        journal.push_back("read " + std::to_string(prop) + " " + std::to_string(bytes));
        if (journal.size() > 100)
            throw std::runtime_error("property read without end");
        const Member& m = (*(set == 1 ? camera : image))[data.DevInst];
        const Prop& p = prop == kFriendly ? m.friendly : m.desc;
        switch (p.kind) {
            case Prop::Kind::missing:
                return fail(kInvalidData);
            case Prop::Kind::always_too_small:
                *required = 602;
                return fail(kInsufficient);
            case Prop::Kind::too_small_no_size:
                *required = 0;
                return fail(kInsufficient);
            case Prop::Kind::raises:
                throw std::runtime_error("registry unreadable");
            case Prop::Kind::text:
            case Prop::Kind::unterminated:
                break;
        }
        const bool nul = p.kind == Prop::Kind::text;
        // A terminated value of n units needs (n + 1) × 2 bytes; for example, 300 units need 602.
        // required is set before the size check so a short buffer still learns the size.
        const std::size_t need = (p.value.size() + (nul ? 1 : 0)) * 2;
        *required = static_cast<std::uint32_t>(need);
        if (bytes < need)
            return fail(kInsufficient);
        std::memcpy(buffer, p.value.data(), p.value.size() * 2);
        if (nul)
            static_cast<char16_t*>(buffer)[p.value.size()] = u'\0';
        return true;
    }

    bool destroy_device_info_list(DevInfoSet set) override {
        journal.push_back(std::string("destroy ") + (set == 1 ? "Camera" : "Imaging"));
        ++destroyed;
        return true;
    }

    std::uint32_t last_error() override { return _error; }

  private:
    bool fail(std::uint32_t error) {
        _error = error;
        return false;
    }
    std::uint32_t _error = 0;
};

// Appends b to a copy of a, so expected journals can join a fixed prefix and each case's tail.
Journal operator+(Journal a, const Journal& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Only the class-level calls, without the property reads.
Journal classes(const Journal& j) {
    Journal out;
    std::copy_if(j.begin(), j.end(), std::back_inserter(out),
                 [](const std::string& s) { return s.rfind("read", 0) != 0; });
    return out;
}

// Names come back in member order with duplicates kept. Both class strings are converted first,
// and because the camera class gave names, only it is opened and destroyed.
TEST(CameraNames, CameraClassNamesInOrderAndTheImagingClassIsNotOpened) {
    FakeSetup api;
    api.camera =
        std::vector<Member>{named(u"Logitech BRIO"), named(u"HD Webcam"), named(u"HD Webcam")};
    api.image = std::vector<Member>{named(u"Flatbed")};

    EXPECT_EQ(setupapi_camera_names(api), (Names{"Logitech BRIO", "HD Webcam", "HD Webcam"}));
    EXPECT_EQ(classes(api.journal),
              (Journal{"clsid Camera", "clsid Imaging", "open Camera", "destroy Camera"}));
}

struct FallbackCase {
    std::string name;
    std::optional<std::vector<Member>> camera;
    Journal classes;
};
void PrintTo(const FallbackCase& c, std::ostream* os) {
    *os << c.name;
}

class CameraNamesFallback : public ::testing::TestWithParam<FallbackCase> {};

// Whether the camera set fails to open, is empty or has only nameless members, the imaging class
// is opened next and supplies the result. A set that never opened is never destroyed.
TEST_P(CameraNamesFallback, ImagingClassOnlyWhenTheCameraClassGivesNoName) {
    FakeSetup api;
    api.camera = GetParam().camera;
    api.image = std::vector<Member>{named(u"Imaging Cam")};

    EXPECT_EQ(setupapi_camera_names(api), (Names{"Imaging Cam"}));
    EXPECT_EQ(classes(api.journal),
              (Journal{"clsid Camera", "clsid Imaging"} + GetParam().classes));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CameraNamesFallback,
    ::testing::Values(
        FallbackCase{
            "set_does_not_open", std::nullopt, {"open Camera", "open Imaging", "destroy Imaging"}},
        FallbackCase{"no_members",
                     std::vector<Member>{},
                     {"open Camera", "destroy Camera", "open Imaging", "destroy Imaging"}},
        FallbackCase{"members_without_any_name",
                     std::vector<Member>{{Prop::missing(), Prop::missing()}},
                     {"open Camera", "destroy Camera", "open Imaging", "destroy Imaging"}}),
    [](const auto& info) { return info.param.name; });

// Exclusion ignores case and also matches inside longer words, so only the first of the six names
// survives.
TEST(CameraNames, ExcludedWordsMatchAnyCaseAndInsideWords) {
    FakeSetup api;
    api.camera = std::vector<Member>{named(u"Integrated Camera"), named(u"HP PRINTER Cam"),
                                     named(u"Canon Scanner"),     named(u"myFAXcam"),
                                     named(u"Plotter"),           named(u"Brother Labeller")};
    EXPECT_EQ(setupapi_camera_names(api), (Names{"Integrated Camera"}));
}

// The class is chosen before exclusion runs. The camera class had a name, so imaging is never
// opened even though filtering leaves nothing.
TEST(CameraNames, AnAllExcludedCameraClassGivesNoneWithoutTryingImaging) {
    FakeSetup api;
    api.camera = std::vector<Member>{named(u"Office Printer")};
    api.image = std::vector<Member>{named(u"Imaging Cam")};

    EXPECT_EQ(setupapi_camera_names(api), std::nullopt);
    EXPECT_EQ(classes(api.journal),
              (Journal{"clsid Camera", "clsid Imaging", "open Camera", "destroy Camera"}));
}

TEST(CameraNames, NoNameInEitherClassIsNoneNotAnEmptyList) {
    FakeSetup api;
    EXPECT_EQ(setupapi_camera_names(api), std::nullopt);
}

// A friendly name made only of whitespace, U+3000 included, counts as none, so the trimmed
// description is used instead. A member with neither name is skipped. A too-small answer that
// reports zero needed bytes also falls back to the description, and non-ASCII text returns as
// UTF-8.
TEST(CameraNames, FriendlyNameBeforeDescriptionTrimmedAndNamelessMembersSkipped) {
    FakeSetup api;
    api.camera = std::vector<Member>{
        {Prop::text(u" \t\u3000"), Prop::text(u"  USB Video Device\n")},  // blank friendly name
        {Prop::missing(), Prop::missing()},                               // nothing at all
        {Prop::text(u"  Caméra intégrée  "), Prop::text(u"unused")},
        {Prop::too_small_no_size(), Prop::text(u"Desc Only")},
    };

    EXPECT_EQ(setupapi_camera_names(api),
              (Names{"USB Video Device", "Caméra intégrée", "Desc Only"}));
}

TEST(CameraNames, ALongPropertyGrowsTheBufferOnceAndIsReadWhole) {
    FakeSetup api;
    const std::u16string long_name(300, u'x');
    api.camera = std::vector<Member>{named(long_name)};

    EXPECT_EQ(setupapi_camera_names(api), (Names{std::string(300, 'x')}));
    // 300 characters and the NUL need 602 bytes; the retry uses 602 / 2 + 2 = 303 units.
    EXPECT_EQ(api.journal, (Journal{"clsid Camera", "clsid Imaging", "open Camera", "read 12 512",
                                    "read 12 606", "destroy Camera"}));
}

// 256 units without a NUL exactly fill the 512-byte first buffer, and all 256 are kept.
TEST(CameraNames, AValueFillingTheBufferWithoutNulIsTakenWhole) {
    FakeSetup api;
    api.camera = std::vector<Member>{{Prop::unterminated(std::u16string(256, u'n'))}};
    EXPECT_EQ(setupapi_camera_names(api), (Names{std::string(256, 'n')}));
}

// The fake always demands 602 bytes, so the 512-byte read is followed by four tries at 606 bytes.
// The fifth failure gives up on the friendly name, and the description is read into a fresh
// 512-byte buffer.
TEST(CameraNames, ABufferThatIsNeverLargeEnoughIsGivenUpAfterFourGrowths) {
    FakeSetup api;
    api.camera = std::vector<Member>{{Prop::always_too_small(), Prop::text(u"Fallback Desc")}};

    EXPECT_EQ(setupapi_camera_names(api), (Names{"Fallback Desc"}));
    EXPECT_EQ(api.journal, (Journal{"clsid Camera", "clsid Imaging", "open Camera", "read 12 512",
                                    "read 12 606", "read 12 606", "read 12 606", "read 12 606",
                                    "read 0 512", "destroy Camera"}));
}

// The second member's read throws. The camera set is still destroyed exactly once before the
// exception leaves.
TEST(CameraNames, AnErrorInsideDestroysTheSetOnceAndLeaves) {
    FakeSetup api;
    api.camera = std::vector<Member>{named(u"Good Cam"), {Prop::raises()}};

    EXPECT_THROW(setupapi_camera_names(api), std::runtime_error);
    EXPECT_EQ(api.destroyed, 1);
    EXPECT_EQ(classes(api.journal).back(), "destroy Camera");
}

// The camera class is empty and imaging has a name, so both sets were opened and each is destroyed
// once.
TEST(CameraNames, EverySetOpenedIsDestroyedExactlyOnce) {
    FakeSetup api;
    api.image = std::vector<Member>{named(u"Imaging Cam")};
    ASSERT_TRUE(setupapi_camera_names(api).has_value());
    EXPECT_EQ(api.destroyed, 2);
}

struct ClsidCase {
    std::string name;
    std::u16string failing;
    std::int32_t hr;
    std::string message;
};
void PrintTo(const ClsidCase& c, std::ostream* os) {
    *os << c.name;
}

class CameraNamesClsid : public ::testing::TestWithParam<ClsidCase> {};

// A failed conversion of either string throws before any class is opened. A negative code appears
// in the message in hex together with the error text, while a positive one leaves only the bare
// prefix.
TEST_P(CameraNamesClsid, AFailedConversionLeavesBeforeAnyClassIsOpened) {
    FakeSetup api;
    api.clsid_failures[GetParam().failing] = GetParam().hr;
    try {
        setupapi_camera_names(api);
        FAIL() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()), GetParam().message);
    }
    EXPECT_TRUE(std::none_of(api.journal.begin(), api.journal.end(),
                             [](const std::string& s) { return s.rfind("open", 0) == 0; }));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CameraNamesClsid,
    ::testing::Values(ClsidCase{"failure_code", kImageClass, -2147221005,
                                "CLSIDFromString failed with 0x800401F3: Invalid class string"},
                      ClsidCase{"positive_code", kCameraClass, 1, "CLSIDFromString failed"}),
    [](const auto& info) { return info.param.name; });

// On the system running these tests there is no device-setup API, and camera_friendly_names
// reports nullopt.
TEST(CameraNames, ThisSystemHasNoDeviceSetupApi) {
    EXPECT_EQ(system_device_setup(), nullptr);
    EXPECT_EQ(camera_friendly_names(), std::nullopt);
}

}  // namespace

// The Windows platform layer, each with its real system calls: the executable's path, the
// user's folders, the shared append open, standard output's kind, the device-setup enumeration
// and page buffers.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cwctype>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <utility>

#include "kelvora/platform/device_setup.h"
#include "kelvora/platform/executable_path.h"
#include "kelvora/platform/open_file.h"
#include "kelvora/platform/page_memory.h"
#include "kelvora/platform/standard_streams.h"
#include "kelvora/platform/user_folders.h"
#include "support/log_files.h"
#include "windows/win_env.h"

namespace fs = std::filesystem;
using kelvora::testing::ScopedWideEnv;
using kelvora::testing::slurp;
namespace platform = kelvora::platform;

namespace {

// The run of pages from `p` on that share one state (committed, reserved or free).
MEMORY_BASIC_INFORMATION region_at(const void* p) {
    MEMORY_BASIC_INFORMATION info{};
    EXPECT_EQ(::VirtualQuery(p, &info, sizeof info), sizeof info);
    return info;
}

std::wstring lower(std::wstring s) {
    std::transform(s.begin(), s.end(), s.begin(), [](wchar_t c) { return std::towlower(c); });
    return s;
}

}  // namespace

TEST(WinExecutablePath, NamesThisProgramsFile) {
    const fs::path exe = platform::executable_path();
    EXPECT_TRUE(exe.is_absolute()) << exe;
    EXPECT_EQ(lower(exe.filename().wstring()), L"kelvora_windows_tests.exe");
    EXPECT_TRUE(fs::is_regular_file(exe)) << exe;
}

TEST(WinUserFolders, EnvironmentPathsKeepTheirWideText) {
    const std::wstring value = L"C:\\Users\\Zo\u00EB\\\u65E5\u672C\\AppData\\Local";
    {
        const ScopedWideEnv set(L"KELVORA_TEST_FOLDER", value);
        const auto path = platform::environment_path("KELVORA_TEST_FOLDER");
        ASSERT_TRUE(path);
        EXPECT_EQ(path->wstring(), value);
    }
    EXPECT_FALSE(platform::environment_path("KELVORA_TEST_FOLDER"));
}

TEST(WinUserFolders, HomeIsTheProfileElseDriveAndPath) {
    const ScopedWideEnv drive(L"HOMEDRIVE", L"D:");
    const ScopedWideEnv path(L"HOMEPATH", L"\\Users\\Zo\u00EB");
    {
        const ScopedWideEnv profile(L"USERPROFILE", L"C:\\Users\\Zo\u00EB");
        EXPECT_EQ(platform::home_folder().wstring(), L"C:\\Users\\Zo\u00EB");
    }
    const ScopedWideEnv no_profile(L"USERPROFILE", std::nullopt);
    EXPECT_EQ(platform::home_folder().wstring(), L"D:\\Users\\Zo\u00EB");
}

TEST(WinOpenFile, AFileOpensUnderANonAsciiFolder) {
    const fs::path file = kelvora::testing::fresh_non_ascii_dir("open") / L"\u65E5\u672C.log";
    std::FILE* f = platform::open_file(file, "ab");
    ASSERT_NE(f, nullptr);
    std::fputs("x", f);
    std::fclose(f);
    EXPECT_EQ(fs::file_size(file), 1u);
    EXPECT_EQ(platform::open_file(file.parent_path() / "missing" / "a.log", "ab"), nullptr);
}

// Two shared handles append in turn without overwriting each other, and neither blocks a
// rename or a delete of the file.
TEST(WinOpenFile, ASharedAppendLetsOtherHandlesWriteRenameAndDelete) {
    const fs::path dir = kelvora::testing::fresh_non_ascii_dir("shared");
    const fs::path file = dir / L"\u65E5\u672C.log";
    std::ofstream(file, std::ios::binary) << "old\n";
    std::FILE* a = platform::open_shared_append(file);
    std::FILE* b = platform::open_shared_append(file);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    for (auto [f, text] : {std::pair{a, "a1\n"}, std::pair{b, "b1\n"}, std::pair{a, "a2\n"}}) {
        std::fputs(text, f);
        std::fflush(f);
    }
    EXPECT_EQ(slurp(file), "old\na1\nb1\na2\n");

    const fs::path moved = dir / "moved.log";
    std::error_code ec;
    fs::rename(file, moved, ec);
    EXPECT_FALSE(ec) << ec.message();
    std::fputs("b2\n", b);
    std::fflush(b);
    EXPECT_EQ(slurp(moved), "old\na1\nb1\na2\nb2\n");
    fs::remove(moved, ec);
    EXPECT_FALSE(ec) << ec.message();
    std::fclose(a);
    std::fclose(b);
    EXPECT_FALSE(fs::exists(moved));

    errno = 0;
    EXPECT_EQ(platform::open_shared_append(dir / "missing" / "a.log"), nullptr);
    EXPECT_EQ(errno, ENOENT);
}

TEST(WinStandardStreams, ARedirectedStandardOutputIsNoTerminal) {
    // CTest captures the program's output through a pipe.
    EXPECT_FALSE(platform::stdout_is_terminal());
    platform::ignore_broken_pipe();  // nothing to do on Windows; it must simply return
}

// The class of cameras and of imaging devices, as the name reader asks for them.
TEST(WinDeviceSetup, AnEmptyCameraListIsEnumeratedCleanly) {
    const auto api = platform::system_device_setup();
    ASSERT_TRUE(api);
    for (const char16_t* text :
         {u"{CA3E7AB9-B4C3-4AE6-8251-579EF933890F}", u"{6BDD1FC6-810F-11D0-BEC7-08002BE2092F}"}) {
        platform::Guid guid;
        ASSERT_EQ(api->clsid_from_string(text, guid), 0);
        EXPECT_NE(guid, platform::Guid{});
        const platform::DevInfoSet set = api->get_class_devs(guid, 2 /* DIGCF_PRESENT */);
        ASSERT_NE(set, platform::invalid_dev_info_set);
        platform::DevInfoData data;
        data.cbSize = sizeof data;
        // No device of the class here: the first enumeration ends the list.
        EXPECT_FALSE(api->enum_device_info(set, 0, data));
        EXPECT_EQ(api->last_error(), 259u);  // ERROR_NO_MORE_ITEMS
        EXPECT_TRUE(api->destroy_device_info_list(set));
    }
}

TEST(WinDeviceSetup, ABadClassTextGivesAnErrorAndItsMessage) {
    const auto api = platform::system_device_setup();
    platform::Guid guid;
    const std::int32_t hr = api->clsid_from_string(u"not a class", guid);
    EXPECT_LT(hr, 0);
    EXPECT_FALSE(api->error_message(hr).empty());
}

TEST(WinDeviceSetup, TheCameraClassGuidIsParsedExactly) {
    const auto api = platform::system_device_setup();
    platform::Guid guid;
    ASSERT_EQ(api->clsid_from_string(u"{CA3E7AB9-B4C3-4AE6-8251-579EF933890F}", guid), 0);
    const platform::Guid want{
        0xCA3E7AB9, 0xB4C3, 0x4AE6, {0x82, 0x51, 0x57, 0x9E, 0xF9, 0x33, 0x89, 0x0F}};
    EXPECT_EQ(guid, want);
}

TEST(WinPageMemory, AFrameBufferIsZeroedWritableAndGivenBack) {
    const std::size_t bytes = 1920 * 1080 * 3;
    for (int round = 0; round < 3; ++round) {  // a reservation released whole can come again
        auto* p = static_cast<unsigned char*>(platform::allocate_pages(bytes));
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p[0], 0);
        EXPECT_EQ(p[bytes - 1], 0);
        p[0] = 1;
        p[bytes - 1] = 2;
        EXPECT_EQ(p[bytes - 1], 2);
        const MEMORY_BASIC_INFORMATION held = region_at(p);
        EXPECT_EQ(held.State, static_cast<DWORD>(MEM_COMMIT));
        EXPECT_GE(held.RegionSize, bytes);

        platform::release_pages(p, bytes);
        // Released, not merely decommitted: the whole range is free address space again.
        const MEMORY_BASIC_INFORMATION freed = region_at(p);
        EXPECT_EQ(freed.State, static_cast<DWORD>(MEM_FREE));
        EXPECT_GE(freed.RegionSize, bytes);
    }
    platform::release_pages(nullptr, bytes);  // nothing to give back
}

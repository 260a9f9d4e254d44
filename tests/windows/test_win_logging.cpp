// The logging set-up under a %LOCALAPPDATA% whose path holds a folder name that is not ASCII:
// the first record names the file exactly, and the file rotates at the size boundary, also
// while another process holds it; a stopped rotation is taken back once a held backup is free.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "kelvora/core/log.h"
#include "kelvora/core/log_setup.h"
#include "kelvora/core/rotating_file_sink.h"
#include "kelvora/platform/open_file.h"
#include "support/log_files.h"
#include "windows/win_env.h"

namespace fs = std::filesystem;
using kelvora::log::backup_path;
using kelvora::testing::ScopedWideEnv;
using namespace kelvora::testing;

namespace {

std::string first_record_text(const fs::path& file) {
    return "Log file: " + kelvora::log::utf8_text(file);
}

// The formatted length of the first record (its time stamp has a fixed width).
std::size_t first_record_size(const fs::path& file) {
    return format_record(spdlog::level::info, "__main__", first_record_text(file)).size();
}

class WinLogging : public ::testing::Test {
  protected:
    void SetUp() override {
        base = kelvora::testing::fresh_non_ascii_dir("logging");
        local.emplace(L"LOCALAPPDATA", base.wstring());
        console.emplace(L"KELVORA_DEBUG_CONSOLE", std::nullopt);
        file = base / "Kelvora" / "logs" / "latest.log";
    }
    void TearDown() override { kelvora::log::root()->set_sinks({}); }

    // The program's sink as _setup_logging makes it, on a small limit.
    std::shared_ptr<spdlog::logger> small_log(std::uintmax_t limit) {
        fs::create_directories(file.parent_path());
        auto sink = std::make_shared<kelvora::log::RotatingFileSink>(file, limit, 3);
        sink->set_formatter(kelvora::log::make_formatter());
        return std::make_shared<spdlog::logger>("t", sink);
    }

    void write_backups() {
        fs::create_directories(file.parent_path());
        for (int i = 1; i <= 3; ++i)
            std::ofstream(backup_path(file, i), std::ios::binary) << "backup " << i;
    }

    fs::path base, file;
    std::optional<ScopedWideEnv> local, console;
};

}  // namespace

TEST_F(WinLogging, TheFirstRecordNamesTheFileUnderTheNonAsciiFolder) {
    ASSERT_EQ(kelvora::log::_setup_logging(), file);
    ASSERT_TRUE(fs::exists(file));
    EXPECT_EQ(kelvora::log::root()->sinks().size(), 1u);  // standard output is no console here

    const std::string path_text = kelvora::log::utf8_text(file);
    EXPECT_NE(path_text.find("\\Zo\xC3\xAB\\Kelvora\\logs\\latest.log"), std::string::npos);
    const std::string text = slurp(file);
    const std::regex shape(R"(^\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2},\d{3} \[INFO   \] __main__: )");
    std::smatch m;
    ASSERT_TRUE(std::regex_search(text, m, shape)) << text;
    EXPECT_EQ(text.substr(m.length()), first_record_text(file) + "\r\n");
}

TEST_F(WinLogging, RotatesExactlyAtTheSizeBoundaryKeepingThreeBackups) {
    const std::size_t n = first_record_size(file);
    for (const auto& [prefill, rotates] : {std::pair{kelvora::log::kLogMaxBytes - n, true},
                                           std::pair{kelvora::log::kLogMaxBytes - n - 1, false}}) {
        fs::remove_all(file.parent_path());
        fs::create_directories(file.parent_path());
        std::ofstream(file, std::ios::binary) << std::string(prefill, 'x');
        for (int i = 1; i <= 3; ++i)
            std::ofstream(backup_path(file, i), std::ios::binary) << "backup " << i;

        kelvora::log::_setup_logging();
        kelvora::log::root()->set_sinks({});  // closes the file

        const auto backup = [&](int i) { return slurp(backup_path(file, i)); };
        if (rotates) {
            EXPECT_EQ(fs::file_size(file), n);
            EXPECT_EQ(backup(1), std::string(prefill, 'x'));
            EXPECT_EQ(backup(2), "backup 1");
            EXPECT_EQ(backup(3), "backup 2");
        } else {
            EXPECT_EQ(fs::file_size(file), prefill + n);
            EXPECT_EQ(backup(1), "backup 1");
            EXPECT_EQ(backup(3), "backup 3");
        }
        EXPECT_FALSE(fs::exists(backup_path(file, 4)));
    }
}

// A second instance of an older build holds latest.log through _wfopen, which shares no delete:
// the file cannot be renamed, so no backup moves and every record goes into the file.
TEST_F(WinLogging, AFileHeldWithoutDeleteSharingKeepsEveryBackupAndEveryRecord) {
    write_backups();
    std::FILE* held = ::_wfopen(file.c_str(), L"ab");
    ASSERT_NE(held, nullptr);
    auto log = small_log(1000);

    ::testing::internal::CaptureStderr();
    for (int i = 0; i < 40; ++i)  // about twice the limit
        log->info("record {}", 100 + i);
    const std::string err = ::testing::internal::GetCapturedStderr();

    for (int i = 1; i <= 3; ++i)
        EXPECT_EQ(slurp(backup_path(file, i)), "backup " + std::to_string(i));
    EXPECT_EQ(records_of(slurp(file)), records_of(0, 40));
    EXPECT_EQ(names_in(file.parent_path()), kRotatedNames);
    EXPECT_NE(err.find("could not be rotated"), std::string::npos) << err;
    EXPECT_EQ(err.find('\n'), err.size() - 1) << err;

    // That instance ends: a tenth of the limit later the file rotates.
    std::fclose(held);
    for (int i = 40; i < 45; ++i)
        log->info("record {}", 100 + i);
    const std::vector<std::string> newest = records_of(slurp(backup_path(file, 1)));
    ASSERT_GE(newest.size(), 40u);
    EXPECT_EQ(std::vector<std::string>(newest.begin(), newest.begin() + 40), records_of(0, 40));
    EXPECT_EQ(slurp(backup_path(file, 2)), "backup 1");
    EXPECT_EQ(slurp(backup_path(file, 3)), "backup 2");
}

// Two instances of this build share the file: the other's handle does not block the rotation,
// and what the other writes afterwards follows its file into the first backup.
TEST_F(WinLogging, ASecondInstancesSharedHandleDoesNotBlockRotation) {
    write_backups();
    const std::size_t n = records_of(0, 1)[0].size() + 24 + 2;  // time stamp, CRLF
    const std::string earlier(1000 - n, 'x');
    std::ofstream(file, std::ios::binary) << earlier;
    std::FILE* other = kelvora::platform::open_shared_append(file);
    ASSERT_NE(other, nullptr);
    auto log = small_log(1000);

    ::testing::internal::CaptureStderr();
    log->info("record {}", 100);
    const std::string err = ::testing::internal::GetCapturedStderr();
    std::fputs("other\r\n", other);
    std::fclose(other);

    EXPECT_EQ(err, "");
    EXPECT_EQ(records_of(slurp(file)), records_of(0, 1));
    EXPECT_EQ(slurp(backup_path(file, 1)), earlier + "other\r\n");
    EXPECT_EQ(slurp(backup_path(file, 2)), "backup 1");
    EXPECT_EQ(slurp(backup_path(file, 3)), "backup 2");
}

// An older build's viewer holds .3 without delete sharing while the log opens after a stopped
// rotation: the take-back cannot drop .3, so it stops there and nothing moves or is lost; once
// .3 is let go, the next opening finishes it.
TEST_F(WinLogging, ABackupHeldWhileTheSparesAreTakenBackStaysUntilTheNextOpening) {
    write_backups();
    fs::path spare = file;
    spare += ".7.moving";
    std::ofstream(spare, std::ios::binary) << "stopped";
    std::FILE* held = ::_wfopen(backup_path(file, 3).c_str(), L"rb");
    ASSERT_NE(held, nullptr);

    small_log(1000);
    EXPECT_EQ(slurp(spare), "stopped");
    for (int i = 1; i <= 3; ++i)
        EXPECT_EQ(slurp(backup_path(file, i)), "backup " + std::to_string(i));

    std::fclose(held);
    small_log(1000);
    EXPECT_EQ(names_in(file.parent_path()), kRotatedNames);
    EXPECT_EQ(slurp(backup_path(file, 1)), "stopped");
    EXPECT_EQ(slurp(backup_path(file, 2)), "backup 1");
    EXPECT_EQ(slurp(backup_path(file, 3)), "backup 2");
}

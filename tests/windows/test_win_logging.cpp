// The logging set-up under a %LOCALAPPDATA% whose path holds a folder name that is not ASCII:
// the first record names the file exactly, and the file rotates at the size boundary.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>

#include <spdlog/details/log_msg.h>

#include "kelvora/core/log.h"
#include "kelvora/core/log_setup.h"
#include "kelvora/core/rotating_file_sink.h"
#include "windows/win_env.h"

namespace fs = std::filesystem;
using kelvora::testing::ScopedWideEnv;

namespace {

std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

fs::path backup_path(const fs::path& file, int i) {
    fs::path p = file;
    p += '.';
    p += std::to_string(i);
    return p;
}

std::string first_record_text(const fs::path& file) {
    return "Log file: " + kelvora::log::utf8_text(file);
}

// The formatted length of the first record (its time stamp has a fixed width).
std::size_t first_record_size(const fs::path& file) {
    spdlog::details::log_msg msg("__main__", spdlog::level::info, first_record_text(file));
    spdlog::memory_buf_t buf;
    kelvora::log::make_formatter()->format(msg, buf);
    return buf.size();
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

// The rotating log file, in a folder whose name is not ASCII (the same tests run on Windows).
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include <spdlog/details/log_msg.h>
#include <spdlog/logger.h>

#include "kelvora/core/log.h"
#include "kelvora/core/rotating_file_sink.h"
#include "kelvora/platform/open_file.h"

namespace fs = std::filesystem;
using kelvora::log::RotatingFileSink;

namespace {

fs::path fresh_dir(const std::string& name) {
    static const auto run = std::chrono::steady_clock::now().time_since_epoch().count();
    const fs::path d = fs::temp_directory_path() /
                       ("kelvora_log_" + name + "_" + std::to_string(run)) / fs::path(u8"Zoë");
    fs::remove_all(d);
    fs::create_directories(d);
    return d;
}

std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

fs::path backup(const fs::path& file, int i) {
    fs::path p = file;
    p += '.';
    p += std::to_string(i);
    return p;
}

std::string format(spdlog::level::level_enum lvl, const std::string& logger,
                   const std::string& text) {
    spdlog::details::log_msg msg(logger, lvl, text);
    spdlog::memory_buf_t buf;
    kelvora::log::make_formatter()->format(msg, buf);
    return std::string(buf.data(), buf.size());
}

// A one-record text without its time stamp ("YYYY-MM-DD HH:MM:SS,mmm ").
std::string without_time(const std::string& text) {
    return text.size() < 24 ? text : text.substr(24);
}

std::shared_ptr<RotatingFileSink> make_sink(const fs::path& file, std::uintmax_t limit,
                                            RotatingFileSink::Opener open = {}) {
    auto sink = std::make_shared<RotatingFileSink>(file, limit, 3, std::move(open));
    sink->set_formatter(kelvora::log::make_formatter());
    return sink;
}

}  // namespace

TEST(RotatingFile, RotatesExactlyWhenSizePlusRecordReachesTheLimit) {
    const std::string record = format(spdlog::level::info, "__main__", "boundary record");
    const std::size_t n = record.size();
    for (const auto& [prefill, rotates] :
         {std::pair{2000000 - n, true}, std::pair{2000000 - n - 1, false}}) {
        const fs::path dir = fresh_dir("boundary");
        const fs::path file = dir / "latest.log";
        std::ofstream(file, std::ios::binary) << std::string(prefill, 'x');

        spdlog::logger logger("__main__", make_sink(file, 2000000));
        logger.info("boundary record");

        EXPECT_EQ(fs::exists(backup(file, 1)), rotates) << "prefill " << prefill;
        if (rotates) {
            EXPECT_EQ(fs::file_size(backup(file, 1)), prefill);
            EXPECT_EQ(fs::file_size(file), n);
        } else {
            EXPECT_EQ(fs::file_size(file), prefill + n);
        }
    }
}

TEST(RotatingFile, KeepsThreeBackupsNewestFirstAndWritesLongRecordsWhole) {
    const fs::path dir = fresh_dir("backups");
    const fs::path file = dir / "latest.log";
    {
        spdlog::logger logger("t", make_sink(file, 10));  // every record rotates
        for (int i = 1; i <= 6; ++i)
            logger.info("record {} is longer than the limit", i);
    }
    EXPECT_NE(slurp(file).find("record 6 "), std::string::npos);
    EXPECT_NE(slurp(backup(file, 1)).find("record 5 "), std::string::npos);
    EXPECT_NE(slurp(backup(file, 2)).find("record 4 "), std::string::npos);
    EXPECT_NE(slurp(backup(file, 3)).find("record 3 "), std::string::npos);
    EXPECT_FALSE(fs::exists(backup(file, 4)));
}

TEST(RotatingFile, AppendsToAnExistingFile) {
    const fs::path dir = fresh_dir("append");
    const fs::path file = dir / "latest.log";
    std::ofstream(file, std::ios::binary) << "earlier run\n";
    spdlog::logger("t", make_sink(file, 2000000)).info("this run");
    const std::string text = slurp(file);
    EXPECT_EQ(text.rfind("earlier run\n", 0), 0u);
    EXPECT_NE(text.find("] t: this run"), std::string::npos);
}

TEST(RotatingFile, UnopenableFileThrows) {
    const fs::path dir = fresh_dir("unopenable");
    EXPECT_THROW(RotatingFileSink(dir / "missing" / "latest.log", 100, 3), std::system_error);
}

// The disk fills up just as the file rotates: the fresh file cannot be opened.
TEST(RotatingFile, AFailedReopenKeepsTheBackupsAndDropsOnlyWhatCannotBeWritten) {
    const fs::path dir = fresh_dir("reopen");
    const fs::path file = dir / "latest.log";
    for (int i = 1; i <= 3; ++i)
        std::ofstream(backup(file, i), std::ios::binary) << "old " << i;
    auto failing = std::make_shared<std::atomic<bool>>(false);
    auto opens = std::make_shared<std::atomic<int>>(0);
    auto opener = [failing, opens](const fs::path& p) -> std::FILE* {
        ++*opens;
        if (*failing) {
            errno = ENOSPC;
            return nullptr;
        }
        return kelvora::platform::open_file(p, "ab");
    };
    const std::string one = format(spdlog::level::info, "t", "record 1");
    spdlog::logger logger("t", make_sink(file, 2 * one.size(), opener));

    logger.info("record 1");
    failing->store(true);
    ::testing::internal::CaptureStderr();
    for (int i = 2; i <= 6; ++i)  // 2 rotates and cannot reopen; 3..6 find no file
        logger.info("record {}", i);
    const std::string err = ::testing::internal::GetCapturedStderr();

    // One rotation only: the backups shifted once, and the first record is the newest one.
    EXPECT_EQ(without_time(slurp(backup(file, 1))), without_time(one));
    EXPECT_EQ(slurp(backup(file, 2)), "old 1");
    EXPECT_EQ(slurp(backup(file, 3)), "old 2");
    EXPECT_FALSE(fs::exists(file));
    // The file was tried again before each record, and the failure reported once.
    EXPECT_EQ(opens->load(), 1 + 5);
    EXPECT_NE(err.find("could not be reopened"), std::string::npos) << err;
    EXPECT_EQ(err.find('\n'), err.size() - 1) << err;

    // Space again: the next record is written into a fresh file, and nothing rotates.
    failing->store(false);
    logger.info("record 7");
    EXPECT_EQ(without_time(slurp(file)),
              without_time(format(spdlog::level::info, "t", "record 7")));
    EXPECT_EQ(without_time(slurp(backup(file, 1))), without_time(one));
    EXPECT_EQ(slurp(backup(file, 2)), "old 1");
}

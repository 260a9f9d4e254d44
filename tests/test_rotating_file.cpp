// The rotating log file, in a folder whose name is not ASCII (the same tests run on Windows).
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include <spdlog/logger.h>

#include "kelvora/core/rotating_file_sink.h"
#include "kelvora/platform/open_file.h"
#include "support/log_files.h"

namespace fs = std::filesystem;
using kelvora::log::backup_path;
using kelvora::log::RotatingFileSink;
using namespace kelvora::testing;

namespace {

// Real renames, save those that `fails` picks, which fail as a rename of a file another
// process holds does on Windows; each try is noted with the size of what it would move.
struct Renames {
    std::function<bool(const fs::path& from, const fs::path& to)> fails;
    std::vector<std::pair<fs::path, std::uintmax_t>> tries;

    RotatingFileSink::Renamer renamer(const std::shared_ptr<Renames>& self) {
        return [self](const fs::path& from, const fs::path& to, std::error_code& ec) {
            std::error_code size_ec;
            self->tries.emplace_back(from, fs::file_size(from, size_ec));
            if (self->fails && self->fails(from, to)) {
                ec = std::make_error_code(std::errc::permission_denied);
                return;
            }
            fs::rename(from, to, ec);
        };
    }
};

// A file name that is `pattern`, or ends with what follows its leading '*'.
bool name_matches(const fs::path& p, const std::string& pattern) {
    const std::string name = p.filename().string();
    if (pattern.empty() || pattern[0] != '*')
        return name == pattern;
    const std::string tail = pattern.substr(1);
    return name.size() >= tail.size() &&
           name.compare(name.size() - tail.size(), tail.size(), tail) == 0;
}

// Renames that fail: pairs of name patterns, from and to.
using Failing = std::vector<std::pair<std::string, std::string>>;

// `file` holding `earlier`, its three backups "old 1" to "old 3", and renames in which those
// `failing` fail.
std::shared_ptr<Renames> full_folder(const fs::path& file, const std::string& earlier,
                                     Failing failing) {
    std::ofstream(file, std::ios::binary) << earlier;
    for (int i = 1; i <= 3; ++i)
        std::ofstream(backup_path(file, i), std::ios::binary) << "old " << i;
    auto renames = std::make_shared<Renames>();
    renames->fails = [failing = std::move(failing)](const fs::path& from, const fs::path& to) {
        return std::any_of(failing.begin(), failing.end(), [&](const auto& f) {
            return name_matches(from, f.first) && name_matches(to, f.second);
        });
    };
    return renames;
}

}  // namespace

TEST(RotatingFile, RotatesExactlyWhenSizePlusRecordReachesTheLimit) {
    const std::string record = format_record(spdlog::level::info, "__main__", "boundary record");
    const std::size_t n = record.size();
    for (const auto& [prefill, rotates] :
         {std::pair{2000000 - n, true}, std::pair{2000000 - n - 1, false}}) {
        const fs::path dir = fresh_log_dir("boundary");
        const fs::path file = dir / "latest.log";
        std::ofstream(file, std::ios::binary) << std::string(prefill, 'x');

        spdlog::logger logger("__main__", make_sink(file, 2000000));
        logger.info("boundary record");

        EXPECT_EQ(fs::exists(backup_path(file, 1)), rotates) << "prefill " << prefill;
        if (rotates) {
            EXPECT_EQ(fs::file_size(backup_path(file, 1)), prefill);
            EXPECT_EQ(fs::file_size(file), n);
        } else {
            EXPECT_EQ(fs::file_size(file), prefill + n);
        }
    }
}

TEST(RotatingFile, KeepsThreeBackupsNewestFirstAndWritesLongRecordsWhole) {
    const fs::path dir = fresh_log_dir("backups");
    const fs::path file = dir / "latest.log";
    {
        spdlog::logger logger("t", make_sink(file, 10));  // every record rotates
        for (int i = 1; i <= 6; ++i)
            logger.info("record {} is longer than the limit", i);
    }
    EXPECT_NE(slurp(file).find("record 6 "), std::string::npos);
    EXPECT_NE(slurp(backup_path(file, 1)).find("record 5 "), std::string::npos);
    EXPECT_NE(slurp(backup_path(file, 2)).find("record 4 "), std::string::npos);
    EXPECT_NE(slurp(backup_path(file, 3)).find("record 3 "), std::string::npos);
    EXPECT_FALSE(fs::exists(backup_path(file, 4)));
}

// A backup that is missing stops nothing: each one there moves one place on, and the oldest is
// dropped only when the one before it takes its name.
TEST(RotatingFile, BackupsWithGapsEachMoveOnePlace) {
    struct Case {
        std::vector<int> before;                 // backups there before the rotation
        std::vector<std::pair<int, int>> after;  // backup number, and the old one it holds
    };
    const Case cases[] = {
        {{}, {}},
        {{1}, {{2, 1}}},
        {{2, 3}, {{3, 2}}},
        {{1, 3}, {{2, 1}, {3, 3}}},
        {{1, 2, 3}, {{2, 1}, {3, 2}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.before));
        const fs::path dir = fresh_log_dir("gaps");
        const fs::path file = dir / "latest.log";
        std::ofstream(file, std::ios::binary) << "current";
        for (int i : c.before)
            std::ofstream(backup_path(file, i), std::ios::binary) << "old " << i;
        spdlog::logger("t", make_sink(file, 10)).info("next");

        EXPECT_EQ(slurp(backup_path(file, 1)), "current");
        std::set<int> held = {1};
        for (const auto& [at, old] : c.after) {
            EXPECT_EQ(slurp(backup_path(file, at)), "old " + std::to_string(old)) << at;
            held.insert(at);
        }
        for (int i = 2; i <= 3; ++i)
            EXPECT_EQ(fs::exists(backup_path(file, i)), held.count(i) == 1) << i;
        EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()),
                  static_cast<long>(held.size()) + 1);
    }
}

TEST(RotatingFile, AppendsToAnExistingFile) {
    const fs::path dir = fresh_log_dir("append");
    const fs::path file = dir / "latest.log";
    std::ofstream(file, std::ios::binary) << "earlier run\n";
    spdlog::logger("t", make_sink(file, 2000000)).info("this run");
    const std::string text = slurp(file);
    EXPECT_EQ(text.rfind("earlier run\n", 0), 0u);
    EXPECT_NE(text.find("] t: this run"), std::string::npos);
}

TEST(RotatingFile, UnopenableFileThrows) {
    const fs::path dir = fresh_log_dir("unopenable");
    EXPECT_THROW(RotatingFileSink(dir / "missing" / "latest.log", 100, 3), std::system_error);
}

// The disk fills up just as the file rotates: the fresh file cannot be opened.
TEST(RotatingFile, AFailedReopenKeepsTheBackupsAndDropsOnlyWhatCannotBeWritten) {
    const fs::path dir = fresh_log_dir("reopen");
    const fs::path file = dir / "latest.log";
    for (int i = 1; i <= 3; ++i)
        std::ofstream(backup_path(file, i), std::ios::binary) << "old " << i;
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
    const std::string one = format_record(spdlog::level::info, "t", "record 1");
    spdlog::logger logger("t", make_sink(file, 2 * one.size(), opener));

    logger.info("record 1");
    failing->store(true);
    ::testing::internal::CaptureStderr();
    for (int i = 2; i <= 6; ++i)  // 2 rotates and cannot reopen; 3..6 find no file
        logger.info("record {}", i);
    const std::string err = ::testing::internal::GetCapturedStderr();

    // One rotation only: the backups shifted once, and the first record is the newest one.
    EXPECT_EQ(without_time(slurp(backup_path(file, 1))), without_time(one));
    EXPECT_EQ(slurp(backup_path(file, 2)), "old 1");
    EXPECT_EQ(slurp(backup_path(file, 3)), "old 2");
    EXPECT_FALSE(fs::exists(file));
    // The file was tried again before each record, and the failure reported once.
    EXPECT_EQ(opens->load(), 1 + 5);
    EXPECT_NE(err.find("could not be reopened"), std::string::npos) << err;
    EXPECT_EQ(err.find('\n'), err.size() - 1) << err;

    // Space again: the next record is written into a fresh file, and nothing rotates.
    failing->store(false);
    logger.info("record 7");
    EXPECT_EQ(without_time(slurp(file)),
              without_time(format_record(spdlog::level::info, "t", "record 7")));
    EXPECT_EQ(without_time(slurp(backup_path(file, 1))), without_time(one));
    EXPECT_EQ(slurp(backup_path(file, 2)), "old 1");
}

// The current file cannot move (on Windows: another process holds it without delete sharing).
TEST(RotatingFile, ACurrentFileThatCannotMoveKeepsEveryBackupAndTakesTheRecords) {
    const fs::path dir = fresh_log_dir("held");
    const fs::path file = dir / "latest.log";
    for (int i = 1; i <= 3; ++i)
        std::ofstream(backup_path(file, i), std::ios::binary) << "old " << i;
    const std::uintmax_t limit = 2000;
    const std::uintmax_t n = format_record(spdlog::level::info, "t", "record 100").size();
    auto renames = std::make_shared<Renames>();
    renames->fails = [&](const fs::path& from, const fs::path&) { return from == file; };
    spdlog::logger logger("t", make_sink(file, limit, {}, renames->renamer(renames)));

    ::testing::internal::CaptureStderr();
    log_records(logger, 0, 60);  // about 1.4 times the limit
    const std::string err = ::testing::internal::GetCapturedStderr();

    for (int i = 1; i <= 3; ++i)
        EXPECT_EQ(slurp(backup_path(file, i)), "old " + std::to_string(i));
    EXPECT_EQ(records_of(slurp(file)), records_of(0, 60));
    EXPECT_EQ(names_in(dir), kRotatedNames);
    // Tried first as the limit is reached, then again after each further tenth of the limit,
    // never on every record.
    ASSERT_GE(renames->tries.size(), 2u);
    EXPECT_LT(renames->tries[0].second, limit);
    EXPECT_GE(renames->tries[0].second + n, limit);
    for (std::size_t i = 1; i < renames->tries.size(); ++i) {
        const std::uintmax_t grown = renames->tries[i].second - renames->tries[i - 1].second;
        EXPECT_GE(grown, limit / 10 - n) << "try " << i;
        EXPECT_LE(grown, limit / 10) << "try " << i;
    }
    EXPECT_NE(err.find("could not be rotated"), std::string::npos) << err;
    EXPECT_EQ(err.find('\n'), err.size() - 1) << err;

    // Let go: the next try, within another tenth of the limit, rotates as usual.
    renames->fails = nullptr;
    int written = 60;
    while (!fs::exists(backup_path(file, 3)) || slurp(backup_path(file, 3)) != "old 2") {
        ASSERT_LT(written, 60 + static_cast<int>(limit / 10 / n) + 1);
        log_records(logger, written, written + 1);
        ++written;
    }
    EXPECT_EQ(records_of(slurp(backup_path(file, 1))), records_of(0, written - 1));
    EXPECT_EQ(slurp(backup_path(file, 2)), "old 1");
    EXPECT_EQ(records_of(slurp(file)), records_of(written - 1, written));
    EXPECT_EQ(names_in(dir), kRotatedNames);
}

#if !defined(_WIN32)
// A log folder whose path leaves room for the file and its backups but for no spare name (the
// system's limit is 4096 bytes a path): no spare name can even be checked. Every rotation fails
// and is tried again as for a held file; the records all go into the file, the failure is said
// once, and nothing else in the folder changes.
TEST(RotatingFile, SpareNamesTheSystemRefusesFailTheRotationAndWritingGoesOn) {
    constexpr std::size_t kLength = 4070;
    fs::path dir = fresh_log_dir("long");
    while (dir.native().size() < kLength) {
        const std::size_t left = kLength - dir.native().size();  // with the separator
        std::size_t n = std::min<std::size_t>(left - 1, 200);
        if (left - 1 - n == 1)  // a last step of one separator and no name cannot be made
            --n;
        dir /= std::string(n, 'd');
    }
    ASSERT_EQ(dir.native().size(), kLength);
    fs::create_directories(dir);
    const fs::path file = dir / "latest.log";
    for (int i = 1; i <= 3; ++i)
        std::ofstream(backup_path(file, i), std::ios::binary) << "old " << i;

    ::testing::internal::CaptureStderr();
    {
        spdlog::logger logger("t", make_sink(file, 300));
        log_records(logger, 0, 40);
    }
    const std::string err = ::testing::internal::GetCapturedStderr();

    EXPECT_EQ(records_of(slurp(file)), records_of(0, 40));
    for (int i = 1; i <= 3; ++i)
        EXPECT_EQ(slurp(backup_path(file, i)), "old " + std::to_string(i));
    EXPECT_EQ(names_in(dir), kRotatedNames);
    const std::string reason = std::make_error_code(std::errc::filename_too_long).message();
    EXPECT_NE(err.find("could not be rotated (" + reason + ")"), std::string::npos) << err;
    EXPECT_EQ(err.find('\n'), err.size() - 1) << err;
}
#endif

// The current file moves, then a later step fails (a backup held open): every file goes back
// to its name, nothing is overwritten, and the rotation completes once the step can be made.
TEST(RotatingFile, AStepAfterTheCurrentFileMovedFailsAndEverythingGoesBack) {
    struct Case {
        const char* what;
        Failing failing;
        bool put_back;  // the current file returns to its name
    };
    const Case cases[] = {
        {"the oldest backup cannot go aside", {{"latest.log.3", "*.oldest"}}, true},
        {"the second backup cannot move", {{"latest.log.2", "latest.log.3"}}, true},
        {"the newest backup cannot move", {{"latest.log.1", "latest.log.2"}}, true},
        {"the current file cannot take .1", {{"*.moving", "latest.log.1"}}, true},
        {"the current file cannot even go back",
         {{"*.moving", "latest.log.1"}, {"*.moving", "latest.log"}},
         false},
    };
    const std::uintmax_t limit = 2000;
    const std::string first = format_record(spdlog::level::info, "t", "record 100");
    const std::string earlier(limit - first.size(), 'x');
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path dir = fresh_log_dir("step");
        const fs::path file = dir / "latest.log";
        auto renames = full_folder(file, earlier, c.failing);
        spdlog::logger logger("t", make_sink(file, limit, {}, renames->renamer(renames)));

        ::testing::internal::CaptureStderr();
        log_records(logger, 0, 1);
        const std::string err = ::testing::internal::GetCapturedStderr();

        for (int i = 1; i <= 3; ++i)
            EXPECT_EQ(slurp(backup_path(file, i)), "old " + std::to_string(i));
        EXPECT_NE(err.find("could not be rotated"), std::string::npos) << err;
        if (!c.put_back) {
            // Its records stay whole under the spare name, which is reported; a fresh file
            // takes the record.
            std::set<std::string> names = names_in(dir);
            for (const std::string& name : kRotatedNames)
                EXPECT_EQ(names.erase(name), 1u) << name;
            ASSERT_EQ(names.size(), 1u);
            EXPECT_TRUE(name_matches(*names.begin(), "*.moving"));
            EXPECT_EQ(slurp(dir / *names.begin()), earlier);
            EXPECT_EQ(records_of(slurp(file)), records_of(0, 1));
            EXPECT_NE(err.find(*names.begin() + " could not be put back"), std::string::npos)
                << err;
            continue;
        }
        EXPECT_EQ(slurp(file).substr(0, earlier.size()), earlier);
        EXPECT_EQ(records_of(slurp(file).substr(earlier.size())), records_of(0, 1));
        EXPECT_EQ(names_in(dir), kRotatedNames);
        EXPECT_EQ(err.find('\n'), err.size() - 1) << err;

        renames->fails = nullptr;
        log_records(logger, 1, 1 + static_cast<int>(limit / 10 / first.size()) + 1);
        EXPECT_EQ(slurp(backup_path(file, 1)).substr(0, earlier.size()), earlier);
        EXPECT_EQ(slurp(backup_path(file, 2)), "old 1");
        EXPECT_EQ(slurp(backup_path(file, 3)), "old 2");
        EXPECT_EQ(names_in(dir), kRotatedNames);
    }
}

// The file that failed to rotate is gone from its name (someone else deleted or moved it, or it
// could not go back from its spare name): the fresh file in its place rotates at the limit, not
// a tenth past it, and only a failure of this sink's own is reported.
TEST(RotatingFile, AFreshFileAfterAFailedRotationRotatesAtTheLimit) {
    struct Case {
        const char* what;
        std::function<void(const fs::path& file)> meanwhile;
        Failing failing;
        std::string left;  // the name under which the earlier records stay
    };
    const Case cases[] = {
        {"someone else deleted the file", [](const fs::path& f) { fs::remove(f); }, {}, ""},
        {"someone else moved the file away",
         [](const fs::path& f) { fs::rename(f, f.parent_path() / "kept.log"); },
         {},
         "kept.log"},
        {"the file could not go back under its name",
         nullptr,
         {{"*.moving", "latest.log.1"}, {"*.moving", "latest.log"}},
         "*.moving"},
    };
    const std::uintmax_t limit = 2000;
    const std::uintmax_t n = format_record(spdlog::level::info, "t", "record 100").size();
    const int fit = static_cast<int>((limit - 1) / n);  // records a file holds below the limit
    const std::string earlier(limit - n, 'x');
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path dir = fresh_log_dir("fresh");
        const fs::path file = dir / "latest.log";
        auto renames = full_folder(file, earlier, c.failing);
        spdlog::logger logger("t", make_sink(file, limit, {}, renames->renamer(renames)));
        if (c.meanwhile)
            c.meanwhile(file);

        ::testing::internal::CaptureStderr();
        log_records(logger, 0, 1);  // fails to rotate; a fresh file takes the record
        renames->fails = nullptr;
        log_records(logger, 1, fit + 1);  // the last one rotates the fresh file
        const std::string err = ::testing::internal::GetCapturedStderr();

        EXPECT_EQ(records_of(slurp(backup_path(file, 1))), records_of(0, fit));
        EXPECT_EQ(records_of(slurp(file)), records_of(fit, fit + 1));
        EXPECT_EQ(slurp(backup_path(file, 2)), "old 1");
        EXPECT_EQ(slurp(backup_path(file, 3)), "old 2");
        std::set<std::string> names = names_in(dir);
        for (const std::string& name : kRotatedNames)
            EXPECT_EQ(names.erase(name), 1u) << name;
        if (c.left.empty()) {
            EXPECT_TRUE(names.empty());
        } else {
            ASSERT_EQ(names.size(), 1u);
            EXPECT_TRUE(name_matches(*names.begin(), c.left)) << *names.begin();
            EXPECT_EQ(slurp(dir / *names.begin()), earlier);
        }
        EXPECT_EQ(err.find("could not be rotated") != std::string::npos, !c.failing.empty()) << err;
        if (c.failing.empty()) {
            EXPECT_EQ(err, "");
        }
    }
}

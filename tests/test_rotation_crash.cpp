// A writer of the log ended in the middle of a rotation, by the rename seam or killed at a random
// moment: the next opening leaves only the file and its backups, in order, with the newest
// records in the file or in .1. The writers are child processes (fork), so Linux only.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include <spdlog/logger.h>

#include "kelvora/core/rotating_file_sink.h"
#include "support/log_files.h"

namespace fs = std::filesystem;
using kelvora::log::backup_path;
using kelvora::log::RotatingFileSink;
using namespace kelvora::testing;

namespace {

constexpr int kEndedAtRename = 3;  // exit status of a child that the rename seam ended

pid_t start_child(const std::function<void()>& body) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        std::freopen("/dev/null", "w", stderr);  // its reports on failed rotations
        try {
            body();
        } catch (...) {
            std::_Exit(2);
        }
        std::_Exit(0);
    }
    return pid;
}

// Runs `body` in a child process: true when the rename seam ended it, false when it finished.
bool ended_at_rename(const std::function<void()>& body) {
    const pid_t pid = start_child(body);
    EXPECT_GT(pid, 0);
    int status = 0;
    ::waitpid(pid, &status, 0);
    const int code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    EXPECT_TRUE(code == 0 || code == kEndedAtRename) << "status " << status;
    return code == kEndedAtRename;
}

// Real renames, save that the process ends just before the `end`-th one and that the `fail`-th
// fails, as a rename of a held file does on Windows (0: none).
RotatingFileSink::Renamer renamer(int end, int fail = 0) {
    auto count = std::make_shared<int>(0);
    return [=](const fs::path& from, const fs::path& to, std::error_code& ec) {
        ++*count;
        if (*count == end)
            std::_Exit(kEndedAtRename);
        if (*count == fail)
            ec = std::make_error_code(std::errc::permission_denied);
        else
            fs::rename(from, to, ec);
    };
}

// The writer's file before it rotates: a whole line, so that records follow it on their own.
const std::string kCurrent = "current\n";

std::string old_text(int i) {
    return "old " + std::to_string(i);
}

// After the writer with `before` backups and kCurrent in the file rotated (or was ended in
// it) and the log was opened again: only the file and its backups are left; kCurrent is in
// the file or in .1; the texts keep their order; each that the finished rotation keeps is there.
void expect_taken_back(const fs::path& dir, const std::vector<int>& before) {
    const fs::path file = dir / "latest.log";
    std::set<std::string> names = names_in(dir);
    EXPECT_EQ(names.count("latest.log"), 1u);
    for (const std::string& name : kRotatedNames)
        names.erase(name);
    EXPECT_TRUE(names.empty()) << ::testing::PrintToString(names);

    std::vector<std::string> texts;  // newest first
    if (slurp(file).rfind(kCurrent, 0) == 0)
        texts.push_back(kCurrent);
    for (int i = 1; i <= 3; ++i) {
        if (fs::exists(backup_path(file, i)))
            texts.push_back(slurp(backup_path(file, i)));
    }
    ASSERT_FALSE(texts.empty());
    EXPECT_EQ(texts.front(), kCurrent);
    std::vector<std::string> all = {kCurrent};
    for (int i : before)
        all.push_back(old_text(i));
    // Each in `all`, later ones further on.
    auto at = all.begin();
    for (const std::string& text : texts) {
        at = std::find(at, all.end(), text);
        ASSERT_NE(at, all.end()) << text << " out of order or unknown";
        ++at;
    }
    for (int i : before) {
        const bool kept = i < 3 || std::count(before.begin(), before.end(), 2) == 0;
        EXPECT_TRUE(!kept || std::count(texts.begin(), texts.end(), old_text(i)) == 1)
            << old_text(i) << " lost";
    }
}

}  // namespace

TEST(RotationCrash, AWriterEndedAtAnyRenameIsTakenBackByTheNextOpening) {
    const std::vector<std::vector<int>> starts = {{},     {1},    {2},    {3},
                                                  {1, 2}, {1, 3}, {2, 3}, {1, 2, 3}};
    const fs::path dir = fresh_log_dir("crash");
    const fs::path file = dir / "latest.log";
    // All written at one time, as the clock's coarse step often makes them: the file of a
    // stopped rotation still goes before the backups.
    const auto prepare = [&](const std::vector<int>& before) {
        fs::remove_all(dir);
        fs::create_directories(dir);
        const auto written = fs::file_time_type::clock::now() - std::chrono::minutes(1);
        for (int i : before) {
            std::ofstream(backup_path(file, i), std::ios::binary) << old_text(i);
            fs::last_write_time(backup_path(file, i), written);
        }
        std::ofstream(file, std::ios::binary) << kCurrent;
        fs::last_write_time(file, written);
    };
    // The writer's record rotates the file at once; `fail` makes a step fail, so that what moved
    // goes back, and the end can come in that too. The next opening is ended at each of its
    // own renames in turn before the last one runs through.
    const auto write = [&](int end, int fail) {
        return ended_at_rename([&] {
            spdlog::logger("t", make_sink(file, 10, {}, renamer(end, fail))).info("record");
        });
    };
    const auto open_and_check = [&](const std::vector<int>& before) {
        spdlog::logger("t", make_sink(file, 2000000)).info("after");
        expect_taken_back(dir, before);
        EXPECT_EQ(records_of(slurp(file)).back(),
                  records_of(format_record(spdlog::level::info, "t", "after")).front());
    };
    for (const std::vector<int>& before : starts) {
        for (int fail = 0; fail <= 5; ++fail) {
            bool ended = true;
            for (int end = 1; ended; ++end) {
                SCOPED_TRACE(::testing::PrintToString(before) + ", rename " + std::to_string(fail) +
                             " fails, ended before rename " + std::to_string(end));
                prepare(before);
                ended = write(end, fail);
                open_and_check(before);
                bool again_ended = ended && fail == 0;
                for (int again = 1; again_ended; ++again) {
                    SCOPED_TRACE("the next opening ended before its rename " +
                                 std::to_string(again));
                    prepare(before);
                    write(end, fail);
                    again_ended =
                        ended_at_rename([&] { make_sink(file, 2000000, {}, renamer(again)); });
                    open_and_check(before);
                }
            }
        }
    }
}

namespace {

// Whether the writer was stopped in a rotation or its take-back: the file is missing or a spare
// lies beside it.
bool left_part_way(const fs::path& dir) {
    std::set<std::string> names = names_in(dir);
    if (names.count("latest.log") == 0)
        return true;
    for (const std::string& name : kRotatedNames)
        names.erase(name);
    return !names.empty();
}

}  // namespace

// A writer on a 300-byte log killed at random moments once it writes, again and again, then run
// once through. The kills that stop a rotation part way are counted: only they show anything,
// and with too few the verdict would not depend on the take-back.
TEST(RotationCrash, AWriterKilledAtRandomMomentsLeavesOnlyTheFileAndItsBackups) {
    const fs::path dir = fresh_log_dir("killed");
    const fs::path file = dir / "latest.log";
    constexpr int kRuns = 300;
    // Far below what an idle machine gives (about half the runs), so that a busy one, whose
    // writers get less of the delay, stays above it too.
    constexpr int kEnoughPartWay = 30;
    std::mt19937 random(24);
    std::uniform_int_distribution<int> delay_us(0, 2000);
    int part_way = 0;
    for (int run = 0; run < kRuns; ++run) {
        int writes[2];
        ASSERT_EQ(::pipe(writes), 0);
        const pid_t pid = start_child([&] {
            ::close(writes[0]);
            spdlog::logger logger("t", make_sink(file, 300));
            logger.info("run {} record {}", run, 0);
            // The delay starts only now: a busy machine may take longer to start the writer
            // than the longest delay.
            if (::write(writes[1], "w", 1) != 1)
                std::_Exit(2);
            for (int i = 1; i < 1000000; ++i)
                logger.info("run {} record {}", run, i);
        });
        ::close(writes[1]);
        ASSERT_GT(pid, 0);
        char c = 0;
        ssize_t got = 0;
        do
            got = ::read(writes[0], &c, 1);
        while (got < 0 && errno == EINTR);
        ::close(writes[0]);
        if (got == 1)
            std::this_thread::sleep_for(std::chrono::microseconds(delay_us(random)));
        ::kill(pid, SIGKILL);
        int status = 0;
        ::waitpid(pid, &status, 0);
        ASSERT_EQ(got, 1) << "writer " << run << " ended before its first record, status "
                          << status;
        part_way += left_part_way(dir) ? 1 : 0;
    }
    EXPECT_GE(part_way, kEnoughPartWay)
        << "too few kills stopped a rotation part way to show anything";
    RecordProperty("kills_part_way", part_way);
    {
        spdlog::logger logger("t", make_sink(file, 300));
        int i = 0;
        do
            logger.info("run {} record {}", kRuns, i);
        while (++i < 100 && !fs::exists(backup_path(file, 3)));
    }

    EXPECT_EQ(names_in(dir), kRotatedNames);
    // Oldest to newest, every record after the one before it: within a run the next one, as
    // nothing between the oldest kept and the newest is lost; the clean run's last at the end.
    std::vector<std::pair<int, int>> records;  // run, record
    for (const fs::path& p :
         {backup_path(file, 3), backup_path(file, 2), backup_path(file, 1), file}) {
        for (const std::string& line : records_of(slurp(p))) {
            int run = -1, record = -1;
            ASSERT_EQ(std::sscanf(line.c_str(), "[INFO   ] t: run %d record %d", &run, &record), 2)
                << p << ": " << line;
            records.emplace_back(run, record);
        }
    }
    ASSERT_FALSE(records.empty());
    EXPECT_EQ(records.back().first, kRuns);
    for (std::size_t i = 1; i < records.size(); ++i) {
        const auto [run, record] = records[i];
        const auto [run_before, record_before] = records[i - 1];
        EXPECT_TRUE(run == run_before ? record == record_before + 1 : run > run_before)
            << run_before << "/" << record_before << " then " << run << "/" << record;
    }
}

// Opening the log takes back the spares a stopped rotation left (the same tests run on Windows).
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "kelvora/core/rotation_recovery.h"
#include "support/log_files.h"

namespace fs = std::filesystem;
using namespace kelvora::testing;

namespace {

// Files named as given, each holding its own name and last written `age` seconds ago.
void make_files(const fs::path& dir, const std::vector<std::pair<std::string, int>>& files) {
    // One clock reading serves every file, so two files given the same age get exactly the same
    // time. The cases rely on equal times, for example a spare written together with .1.
    const auto now = fs::file_time_type::clock::now();
    for (const auto& [name, age] : files) {
        // The stream here is a temporary, so it is closed and flushed at the end of this
        // statement. Only after that is the time set. If the file were written after its time was
        // set, the write would move the time back to now.
        std::ofstream(dir / name, std::ios::binary) << name;
        fs::last_write_time(dir / name, now - std::chrono::seconds(age));
    }
}

// The folder holds exactly these names, each with the text of the file that had the second
// name before ("" for a fresh file).
void expect_folder(const fs::path& dir,
                   const std::vector<std::pair<std::string, std::string>>& files) {
    // The set collects the expected names. The final check then demands exactly these names, no
    // more and no fewer.
    std::set<std::string> names;
    for (const auto& [name, was] : files) {
        names.insert(name);
        // Each file's text is its former name, so this shows which file ended up under which name.
        // The streamed name labels the failure.
        EXPECT_EQ(slurp(dir / name), was) << name;
    }
    // The folder's full listing must equal the expected names. A spare that was left behind, or a
    // backup that went missing, fails here even when every listed text matched.
    EXPECT_EQ(names_in(dir), names);
}

// These are the two spare names the cases use. Because make_files writes each name into its own
// file, the "after" columns can name them as the text a backup should now hold.
const std::string kMoving = "latest.log.41.moving";
const std::string kOldest = "latest.log.42.oldest";

}  // namespace

TEST(RotationRecovery, OpeningTakesBackTheSparesInTheOrderOfTheirRecords) {
    // In each case, "before" lays out the folder that a stopped rotation left. "after" lists every
    // file that must exist once the sink has opened it.
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, int>> before;         // name, age in seconds
        std::vector<std::pair<std::string, std::string>> after;  // name, the name it had
    };
    // First case as a worked example: the spare aged 0 becomes .1, the old .1 and .2 shift down to
    // .2 and .3, and the old .3's text is gone. A fresh, empty latest.log appears. No expected
    // folder goes past .3.
    const Case cases[] = {
        {"stopped once the current file moved: it becomes .1 and .3 is dropped",
         {{kMoving, 0}, {"latest.log.1", 10}, {"latest.log.2", 20}, {"latest.log.3", 30}},
         {{"latest.log", ""},
          {"latest.log.1", kMoving},
          {"latest.log.2", "latest.log.1"},
          {"latest.log.3", "latest.log.2"}}},
        {"stopped with the oldest aside and .2 moved on: the oldest is dropped",
         {{kMoving, 0}, {kOldest, 30}, {"latest.log.1", 10}, {"latest.log.3", 20}},
         {{"latest.log", ""},
          {"latest.log.1", kMoving},
          {"latest.log.2", "latest.log.1"},
          {"latest.log.3", "latest.log.3"}}},
        {"stopped after .1 took the current file: only the oldest goes",
         {{kOldest, 30}, {"latest.log.1", 0}, {"latest.log.2", 10}, {"latest.log.3", 20}},
         {{"latest.log", ""},
          {"latest.log.1", "latest.log.1"},
          {"latest.log.2", "latest.log.2"},
          {"latest.log.3", "latest.log.3"}}},
        {"without the file a spare written with .1 was the current file: it becomes .1",
         {{kMoving, 10}, {"latest.log.1", 10}, {"latest.log.2", 20}},
         {{"latest.log", ""},
          {"latest.log.1", kMoving},
          {"latest.log.2", "latest.log.1"},
          {"latest.log.3", "latest.log.2"}}},
        {"without the file spares older than .1 go below it",
         {{kMoving, 50}, {"latest.log.1", 10}, {"latest.log.7.moving", 60}},
         {{"latest.log", ""},
          {"latest.log.1", "latest.log.1"},
          {"latest.log.2", kMoving},
          {"latest.log.3", "latest.log.7.moving"}}},
        {"without the file an old spare never pushes out a newer backup: it is dropped",
         {{"latest.log.1", 10}, {"latest.log.2", 20}, {"latest.log.3", 30}, {kMoving, 100}},
         {{"latest.log", ""},
          {"latest.log.1", "latest.log.1"},
          {"latest.log.2", "latest.log.2"},
          {"latest.log.3", "latest.log.3"}}},
        {"the backups close up behind the spare",
         {{kMoving, 0}, {"latest.log.3", 30}},
         {{"latest.log", ""}, {"latest.log.1", kMoving}, {"latest.log.2", "latest.log.3"}}},
        {"beside the file a spare goes in by its time; on equal times before the backup",
         {{"latest.log", 0},
          {"latest.log.1", 10},
          {kMoving, 20},
          {"latest.log.2", 20},
          {"latest.log.3", 30}},
         {{"latest.log", "latest.log"},
          {"latest.log.1", "latest.log.1"},
          {"latest.log.2", kMoving},
          {"latest.log.3", "latest.log.2"}}},
        {"spares an earlier version left, older than the backups, fill only a gap",
         {{"latest.log", 0},
          {"latest.log.1", 10},
          {"latest.log.3", 30},
          {"latest.log.100.moving", 100},
          {"latest.log.150.oldest", 150},
          {"latest.log.200.moving", 200},
          {"latest.log.250.oldest", 250}},
         {{"latest.log", "latest.log"},
          {"latest.log.1", "latest.log.1"},
          {"latest.log.2", "latest.log.3"},
          {"latest.log.3", "latest.log.100.moving"}}},
        {"names that only look like spares stay as they are",
         {{"latest.log", 0},
          {"latest.log.1", 10},
          {"latest.log.5.moving.txt", 1},
          {"latest.log..moving", 1},
          {"latest.log.x5.moving", 1},
          {"latest.log.5.movin", 1},
          {"latest.log.5", 1},
          {"other.log.5.moving", 1}},
         {{"latest.log", "latest.log"},
          {"latest.log.1", "latest.log.1"},
          {"latest.log.5.moving.txt", "latest.log.5.moving.txt"},
          {"latest.log..moving", "latest.log..moving"},
          {"latest.log.x5.moving", "latest.log.x5.moving"},
          {"latest.log.5.movin", "latest.log.5.movin"},
          {"latest.log.5", "latest.log.5"},
          {"other.log.5.moving", "other.log.5.moving"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets its own directory, so files from an earlier case cannot affect this one.
        const fs::path dir = fresh_log_dir("recovery");
        make_files(dir, c.before);
        // Opening the sink is what takes back the spares. Its return value is not kept, and the
        // check looks only at what it left on disk.
        make_sink(dir / "latest.log", 2000000);
        expect_folder(dir, c.after);
    }
}

// A rename that fails while the spares are taken back (on Windows: a backup held open) ends the
// take-back there: no file is lost or replaced, and the next opening finishes it.
TEST(RotationRecovery, AFailedRenameLeavesTheRestForTheNextOpening) {
    const fs::path dir = fresh_log_dir("recovery_fails");
    const fs::path file = dir / "latest.log";
    // The setup is a spare from the move, the oldest file set aside, and .1 and .2. With no
    // failure, this ends as the spare in .1, .1 in .2 and .2 in .3, with the oldest file dropped.
    const std::vector<std::pair<std::string, int>> before = {
        {kMoving, 0}, {kOldest, 40}, {"latest.log.1", 10}, {"latest.log.2", 20}};
    // Each pass makes a different rename call fail: the first, the second or the third.
    for (int failing = 1; failing <= 3; ++failing) {
        SCOPED_TRACE("rename " + std::to_string(failing) + " fails");
        // The directory is created only once for the whole test, so it is emptied and recreated
        // here to start each pass from the same files.
        fs::remove_all(dir);
        fs::create_directories(dir);
        make_files(dir, before);
        int renames = 0;
        // The injected rename counts its calls. On the chosen call it only reports
        // permission_denied and moves nothing. Every other call performs the real rename.
        auto rename = [&](const fs::path& from, const fs::path& to, std::error_code& ec) {
            if (++renames == failing)
                ec = std::make_error_code(std::errc::permission_denied);
            else
                fs::rename(from, to, ec);
        };
        make_sink(file, 2000000, {}, rename);

        // Every text but the dropped oldest is still there, under one name each.
        std::multiset<std::string> texts;
        // A multiset of texts rather than names: a file that was copied twice counts 2, and one
        // that was overwritten counts 0. Either way the checks below fail.
        for (const std::string& name : names_in(dir))
            texts.insert(slurp(dir / name));
        EXPECT_EQ(texts.count(kMoving), 1u);
        EXPECT_EQ(texts.count("latest.log.1"), 1u);
        EXPECT_EQ(texts.count("latest.log.2"), 1u);
        EXPECT_EQ(texts.count(""), 1u);  // the fresh file

        // A second opening, with the real rename, must bring every interrupted pass to the same
        // folder an uninterrupted take-back would produce.
        make_sink(file, 2000000);
        expect_folder(dir, {{"latest.log", ""},
                            {"latest.log.1", kMoving},
                            {"latest.log.2", "latest.log.1"},
                            {"latest.log.3", "latest.log.2"}});
    }
}

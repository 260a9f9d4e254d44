/*
 * These tests check the log record format and _setup_logging. The log file goes under
 * LOCALAPPDATA, or under HOME when LOCALAPPDATA is unset, at Kelvora/logs/latest.log, with a first
 * INFO record that names the file. A repeated set-up appends to that file and replaces the sinks.
 * A console sink showing info and above is added only when stdout is a terminal. StdoutRedirect
 * points stdout at a pipe or a pseudo-terminal so the set-up sees one case or the other. A last
 * test checks that LogCapture collects records from any named logger.
 */
#include <fcntl.h>
#include <pty.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <regex>

#include "kelvora/core/log.h"
#include "kelvora/core/log_setup.h"
#include "support/log_capture.h"
#include "support/log_files.h"
#include "support/scoped_env.h"

namespace fs = std::filesystem;
using kelvora::testing::format_record;
using kelvora::testing::ScopedEnv;
using kelvora::testing::slurp;

namespace {

// The process id in the name keeps concurrent runs apart, and the directory is emptied first so
// each test starts from nothing.
fs::path fresh_dir(const std::string& name) {
    fs::path d =
        fs::temp_directory_path() / ("kelvora_log_" + name + "_" + std::to_string(::getpid()));
    fs::remove_all(d);
    fs::create_directories(d);
    return d;
}

// Points stdout at `fd` for its lifetime.
class StdoutRedirect {
  public:
    // Flushing first sends already buffered output to the old stdout. The dup keeps that
    // descriptor so the destructor can put it back.
    explicit StdoutRedirect(int fd) {
        std::fflush(stdout);
        _saved = ::dup(STDOUT_FILENO);
        ::dup2(fd, STDOUT_FILENO);
    }
    // Flushing again pushes anything written during the redirect to `fd` before stdout is
    // restored.
    ~StdoutRedirect() {
        std::fflush(stdout);
        ::dup2(_saved, STDOUT_FILENO);
        ::close(_saved);
    }

  private:
    int _saved;
};

}  // namespace

// The level name is padded to seven characters inside the brackets, and "CRITICAL", at eight, is
// written whole. Each line is a date, a time with comma-separated milliseconds, the bracket, the
// logger name and the message, ending in a newline.
TEST(LogFormat, EachLevelPadsItsNameToSevenPlaces) {
    const struct {
        spdlog::level::level_enum lvl;
        const char* bracket;
    } cases[] = {
        {spdlog::level::debug, "[DEBUG  ]"},
        {spdlog::level::info, "[INFO   ]"},
        {spdlog::level::warn, "[WARNING]"},
        {spdlog::level::err, "[ERROR  ]"},
        // longer than seven places: written whole
        {spdlog::level::critical, "[CRITICAL]"},
    };
    for (const auto& c : cases) {
        const std::string line = format_record(c.lvl, "kelvora.core.capture", "hello 1.5");
        // The brackets are escaped so the regex matches them literally.
        const std::regex shape(
            R"(^\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2},\d{3} )" +
            std::regex_replace(std::string(c.bracket), std::regex(R"([\[\]])"), R"(\$&)") +
            R"( kelvora\.core\.capture: hello 1\.5\n$)");
        EXPECT_TRUE(std::regex_match(line, shape)) << line;
    }
}

class SetupLogging : public ::testing::Test {
  protected:
    // Holds the three environment variables these tests set or unset.
    ScopedEnv local{"LOCALAPPDATA"}, home{"HOME"}, console{"KELVORA_DEBUG_CONSOLE"};
    // Empties the root logger's sinks so the file or console sink from one test does not carry
    // into the next.
    void TearDown() override { kelvora::log::root()->set_sinks({}); }
};

TEST_F(SetupLogging, CreatesTheFolderWithItsParentsAndWritesTheFirstRecord) {
    const fs::path base = fresh_dir("setup") / "deep" / "er";
    ::setenv("LOCALAPPDATA", base.c_str(), 1);
    ::unsetenv("KELVORA_DEBUG_CONSOLE");
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    fs::path file;
    {
        StdoutRedirect to_pipe(fds[1]);
        // Called inside the redirect, so the set-up finds a pipe on stdout and adds no console
        // sink.
        file = kelvora::log::_setup_logging();
    }
    ::close(fds[0]);
    ::close(fds[1]);

    // The path is LOCALAPPDATA plus Kelvora/logs/latest.log; the missing parents "deep" and "er"
    // had to be created.
    EXPECT_EQ(file, base / "Kelvora" / "logs" / "latest.log");
    // stdout was a pipe: the file sink alone
    EXPECT_EQ(kelvora::log::root()->sinks().size(), 1u);
    // The first record is "Log file: <path>" at INFO from __main__. Dots and slashes in the path
    // are escaped for the regex.
    const std::regex first(R"(^[-0-9]{10} [:0-9]{8},\d{3} \[INFO   \] __main__: Log file: )" +
                           std::regex_replace(file.string(), std::regex(R"([.\\/])"), R"(\$&)") +
                           "\n$");
    EXPECT_TRUE(std::regex_match(slurp(file), first)) << slurp(file);

    // a second set-up appends and replaces the sinks rather than adding to them
    kelvora::log::_setup_logging();
    EXPECT_EQ(kelvora::log::root()->sinks().size(), 1u);
    kelvora::log::get("kelvora.test")->debug("debug goes to the file");
    const std::string text = slurp(file);
    // Three lines: one "Log file" record from each set-up, appended rather than overwritten, and
    // the debug record, which shows the file takes debug.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 3);
    EXPECT_NE(text.find("[DEBUG  ] kelvora.test: debug goes to the file\n"), std::string::npos);
}

TEST_F(SetupLogging, WithoutLocalAppDataUsesTheHomeFolder) {
    const fs::path home_dir = fresh_dir("home");
    ::unsetenv("LOCALAPPDATA");
    ::setenv("HOME", home_dir.c_str(), 1);
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    StdoutRedirect to_pipe(fds[1]);
    EXPECT_EQ(kelvora::log::_setup_logging(), home_dir / "Kelvora" / "logs" / "latest.log");
    ::close(fds[0]);
    ::close(fds[1]);
}

// The slave end of a pseudo-terminal serves as stdout, so the set-up adds a console sink beside
// the file sink.
TEST_F(SetupLogging, ATerminalGetsInfoAndAboveOnly) {
    const fs::path base = fresh_dir("tty");
    ::setenv("LOCALAPPDATA", base.c_str(), 1);
    int master = -1, slave = -1;
    ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    {
        StdoutRedirect to_tty(slave);
        kelvora::log::_setup_logging();
        auto log = kelvora::log::get("kelvora.test");
        log->debug("not on the terminal");
        log->warn("on the terminal");
        EXPECT_EQ(kelvora::log::root()->sinks().size(), 2u);
    }
    ::close(slave);
    ::fcntl(master, F_SETFL, O_NONBLOCK);
    std::string seen;
    char buf[4096];
    for (ssize_t n; (n = ::read(master, buf, sizeof buf)) > 0;)
        seen.append(buf, size_t(n));
    ::close(master);
    EXPECT_NE(seen.find("[INFO   ] __main__: Log file: "), std::string::npos) << seen;
    EXPECT_NE(seen.find("[WARNING] kelvora.test: on the terminal"), std::string::npos) << seen;
    // The debug record never reaches the terminal, although it does go to the file.
    EXPECT_EQ(seen.find("not on the terminal"), std::string::npos) << seen;
}

// Captured lines take the form "LEVEL logger: message", with the {} arguments already filled in.
TEST(LogCaptureSink, SeesRecordsOfEveryNamedLogger) {
    kelvora::testing::LogCapture cap;
    kelvora::log::get("a.b")->info("x={}", 1);
    kelvora::log::get("c")->error("y");
    EXPECT_EQ(cap.lines(), (std::vector<std::string>{"INFO a.b: x=1", "ERROR c: y"}));
}

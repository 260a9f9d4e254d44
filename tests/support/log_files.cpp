/*
 * Makes log folders and sinks for the file-logging tests, and turns file text back into records
 * without time stamps. Expected records are produced through the program's own formatter, so they
 * compare exactly with what the rotating sink wrote.
 */
#include "support/log_files.h"

#include <chrono>
#include <fstream>
#include <sstream>
#include <utility>

#include <spdlog/details/log_msg.h>

#include "kelvora/core/log.h"

namespace fs = std::filesystem;

namespace kelvora::testing {

fs::path fresh_log_dir(const std::string& name) {
    // Computed once per process: every folder of one run shares this suffix, and later runs get
    // new ones. remove_all clears anything left from before.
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

std::string format_record(spdlog::level::level_enum lvl, const std::string& logger,
                          const std::string& text) {
    spdlog::details::log_msg msg(logger, lvl, text);
    spdlog::memory_buf_t buf;
    log::make_formatter()->format(msg, buf);
    return std::string(buf.data(), buf.size());
}

std::string without_time(const std::string& text) {
    // 24 is the length of "YYYY-MM-DD HH:MM:SS,mmm " (23 characters and the space); a shorter text
    // is returned whole.
    return text.size() < 24 ? text : text.substr(24);
}

std::vector<std::string> records_of(const std::string& text) {
    std::vector<std::string> records;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        // Drops a CR, so files with Windows line ends compare equal to the expected records.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        records.push_back(without_time(line));
    }
    return records;
}

// Each i gives an info record of logger "t": records_of(0, 2) gives the texts of "record 100" and
// "record 101", matching log_records(logger, 0, 2).
std::vector<std::string> records_of(int first, int end) {
    std::vector<std::string> records;
    for (int i = first; i < end; ++i) {
        const std::string text =
            format_record(spdlog::level::info, "t", "record " + std::to_string(100 + i));
        // The formatter writes one line per record, so its first record is the whole one.
        records.push_back(records_of(text).front());
    }
    return records;
}

void log_records(spdlog::logger& logger, int first, int end) {
    for (int i = first; i < end; ++i)
        logger.info("record {}", 100 + i);
}

std::shared_ptr<log::RotatingFileSink> make_sink(const fs::path& file, std::uintmax_t limit,
                                                 log::RotatingFileSink::Opener open,
                                                 log::RotatingFileSink::Renamer rename) {
    auto sink =
        std::make_shared<log::RotatingFileSink>(file, limit, 3, std::move(open), std::move(rename));
    sink->set_formatter(log::make_formatter());
    return sink;
}

std::set<std::string> names_in(const fs::path& dir) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir))
        names.insert(entry.path().filename().string());
    return names;
}

const std::set<std::string> kRotatedNames{"latest.log", "latest.log.1", "latest.log.2",
                                          "latest.log.3"};

}  // namespace kelvora::testing

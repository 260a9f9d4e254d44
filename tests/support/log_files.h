#pragma once
// Log folders, the rotating sink on them and the records in them, for the tests of the log
// file (also in the Windows test program).

#include <cstdint>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <spdlog/common.h>
#include <spdlog/logger.h>

#include "kelvora/core/rotating_file_sink.h"

namespace kelvora::testing {

// An empty folder of its own for `name`, inside one whose name is not ASCII ("Zoë").
std::filesystem::path fresh_log_dir(const std::string& name);

std::string slurp(const std::filesystem::path& p);

// A record's text as the sink writes it.
std::string format_record(spdlog::level::level_enum lvl, const std::string& logger,
                          const std::string& text);

// A one-record text without its time stamp ("YYYY-MM-DD HH:MM:SS,mmm ").
std::string without_time(const std::string& text);

// The records of a file's text without their time stamps, line ends dropped.
std::vector<std::string> records_of(const std::string& text);

// "record 100+first" .. "record 100+end-1", as records_of gives them once log_records wrote
// them through a logger named "t".
std::vector<std::string> records_of(int first, int end);
void log_records(spdlog::logger& logger, int first, int end);

// The sink on `file` with three backups and the program's record format.
std::shared_ptr<log::RotatingFileSink> make_sink(const std::filesystem::path& file,
                                                 std::uintmax_t limit,
                                                 log::RotatingFileSink::Opener open = {},
                                                 log::RotatingFileSink::Renamer rename = {});

std::set<std::string> names_in(const std::filesystem::path& dir);

// latest.log and its three backups.
extern const std::set<std::string> kRotatedNames;

}  // namespace kelvora::testing

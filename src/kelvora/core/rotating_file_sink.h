#pragma once
// A log file that rotates by size: before a record is written, when the file's size plus the
// record's length (with its line end) reaches the limit, the backups shift (.1 newest, .N
// oldest, the oldest dropped) and a fresh file starts; the record is then written whole.
// Every record is flushed at once. Opened for appending.
//
// When the fresh file cannot be opened after a rotation (disk or inodes full), nothing rotates
// again, so the backups stay as they are: the file is tried again before each later record,
// and only the records that arrive while it cannot be opened are dropped. Each such failure is
// reported once on standard error.

#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include <spdlog/sinks/base_sink.h>

namespace kelvora::log {

class RotatingFileSink final : public spdlog::sinks::base_sink<std::mutex> {
  public:
    // Opens a path for appending: a stream, or null with errno set.
    using Opener = std::function<std::FILE*(const std::filesystem::path&)>;

    // Throws std::system_error when the file cannot be opened. `open` defaults to the
    // system's (wide paths on Windows).
    RotatingFileSink(std::filesystem::path path, std::uintmax_t max_bytes, int backup_count,
                     Opener open = {});
    ~RotatingFileSink() override;

    RotatingFileSink(const RotatingFileSink&) = delete;
    RotatingFileSink& operator=(const RotatingFileSink&) = delete;

    const std::filesystem::path& path() const { return _path; }

  protected:
    void sink_it_(const spdlog::details::log_msg& msg) override;
    void flush_() override;

  private:
    // Opens the file and takes its size; false (errno set) when it cannot be opened.
    bool _open();
    void _rotate();
    std::filesystem::path _backup(int i) const;

    std::filesystem::path _path;
    std::uintmax_t _max_bytes;
    int _backup_count;
    Opener _opener;
    std::FILE* _file = nullptr;
    std::uintmax_t _size = 0;
    bool _reported = false;
};

// A path as UTF-8 text, on every system (log lines and messages are UTF-8).
std::string utf8_text(const std::filesystem::path& path);

}  // namespace kelvora::log

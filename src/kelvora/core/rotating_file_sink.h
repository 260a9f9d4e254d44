#pragma once
// A log file that rotates by size: before a record is written, when the file's size plus the
// record's length (with its line end) reaches the limit, the backups shift (.1 newest, .N
// oldest, the oldest dropped) and a fresh file starts; the record is then written whole.
// Every record is flushed at once. Opened for appending.

#include <cstdio>
#include <filesystem>
#include <memory>

#include <spdlog/sinks/base_sink.h>

namespace kelvora::log {

class RotatingFileSink final : public spdlog::sinks::base_sink<std::mutex> {
  public:
    // Throws std::system_error when the file cannot be opened.
    RotatingFileSink(std::filesystem::path path, std::uintmax_t max_bytes, int backup_count);
    ~RotatingFileSink() override;

    RotatingFileSink(const RotatingFileSink&) = delete;
    RotatingFileSink& operator=(const RotatingFileSink&) = delete;

    const std::filesystem::path& path() const { return _path; }

  protected:
    void sink_it_(const spdlog::details::log_msg& msg) override;
    void flush_() override;

  private:
    void _open();
    void _rotate();

    std::filesystem::path _path;
    std::uintmax_t _max_bytes;
    int _backup_count;
    std::FILE* _file = nullptr;
    std::uintmax_t _size = 0;
};

}  // namespace kelvora::log

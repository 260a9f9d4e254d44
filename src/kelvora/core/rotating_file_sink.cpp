#include "kelvora/core/rotating_file_sink.h"

#include <cerrno>
#include <system_error>

#include "kelvora/platform/open_file.h"

namespace kelvora::log {

namespace fs = std::filesystem;

std::string utf8_text(const fs::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

RotatingFileSink::RotatingFileSink(fs::path path, std::uintmax_t max_bytes, int backup_count,
                                   Opener open)
    : _path(std::move(path)),
      _max_bytes(max_bytes),
      _backup_count(backup_count),
      _opener(std::move(open)) {
    if (!_opener)
        _opener = [](const fs::path& p) { return platform::open_file(p, "ab"); };
    if (!_open()) {
        const int error = errno;
        std::string what("cannot open log file ");
        what += utf8_text(_path);
        throw std::system_error(error, std::generic_category(), what);
    }
}

RotatingFileSink::~RotatingFileSink() {
    if (_file)
        std::fclose(_file);
}

bool RotatingFileSink::_open() {
    errno = 0;
    _file = _opener(_path);
    if (!_file)
        return false;
    std::error_code ec;
    const auto size = fs::file_size(_path, ec);
    _size = ec ? 0 : size;
    _reported = false;
    return true;
}

fs::path RotatingFileSink::_backup(int i) const {
    fs::path p = _path;
    p += '.';
    p += std::to_string(i);
    return p;
}

void RotatingFileSink::_rotate() {
    if (_file) {
        std::fclose(_file);
        _file = nullptr;
    }
    std::error_code ec;
    for (int i = _backup_count - 1; i >= 1; --i) {
        if (fs::exists(_backup(i), ec)) {
            fs::remove(_backup(i + 1), ec);
            fs::rename(_backup(i), _backup(i + 1), ec);
        }
    }
    if (_backup_count > 0) {
        fs::remove(_backup(1), ec);
        fs::rename(_path, _backup(1), ec);
    } else {
        fs::remove(_path, ec);
    }
    if (!_open() && !_reported) {
        const std::string reason = std::generic_category().message(errno);
        std::fprintf(stderr,
                     "Log file %s could not be reopened after rotation (%s); records are dropped "
                     "until it opens again.\n",
                     utf8_text(_path).c_str(), reason.c_str());
        std::fflush(stderr);
        _reported = true;
    }
}

void RotatingFileSink::sink_it_(const spdlog::details::log_msg& msg) {
    spdlog::memory_buf_t formatted;
    formatter_->format(msg, formatted);
    // No file after a failed reopen: try again, but never rotate without a file, which would
    // only shift the backups away.
    if (!_file && !_open())
        return;
    if (_max_bytes > 0 && _size + formatted.size() >= _max_bytes) {
        _rotate();
        if (!_file)
            return;
    }
    const auto written = std::fwrite(formatted.data(), 1, formatted.size(), _file);
    std::fflush(_file);
    _size += written;
}

void RotatingFileSink::flush_() {
    if (_file)
        std::fflush(_file);
}

}  // namespace kelvora::log

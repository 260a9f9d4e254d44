#include "kelvora/core/rotating_file_sink.h"

#include <cerrno>
#include <system_error>

namespace kelvora::log {

namespace fs = std::filesystem;

RotatingFileSink::RotatingFileSink(fs::path path, std::uintmax_t max_bytes, int backup_count)
    : _path(std::move(path)), _max_bytes(max_bytes), _backup_count(backup_count) {
    _open();
}

RotatingFileSink::~RotatingFileSink() {
    if (_file)
        std::fclose(_file);
}

void RotatingFileSink::_open() {
    _file = std::fopen(_path.c_str(), "ab");
    if (!_file) {
        throw std::system_error(errno, std::generic_category(),
                                "cannot open log file " + _path.string());
    }
    std::error_code ec;
    const auto size = fs::file_size(_path, ec);
    _size = ec ? 0 : size;
}

void RotatingFileSink::_rotate() {
    if (_file) {
        std::fclose(_file);
        _file = nullptr;
    }
    auto backup = [this](int i) {
        fs::path p = _path;
        p += "." + std::to_string(i);
        return p;
    };
    std::error_code ec;
    for (int i = _backup_count - 1; i >= 1; --i) {
        if (fs::exists(backup(i), ec)) {
            fs::remove(backup(i + 1), ec);
            fs::rename(backup(i), backup(i + 1), ec);
        }
    }
    if (_backup_count > 0) {
        fs::remove(backup(1), ec);
        fs::rename(_path, backup(1), ec);
    } else {
        fs::remove(_path, ec);
    }
    _open();
}

void RotatingFileSink::sink_it_(const spdlog::details::log_msg& msg) {
    spdlog::memory_buf_t formatted;
    formatter_->format(msg, formatted);
    if (_max_bytes > 0 && _size + formatted.size() >= _max_bytes)
        _rotate();
    if (!_file)
        return;
    const auto written = std::fwrite(formatted.data(), 1, formatted.size(), _file);
    std::fflush(_file);
    _size += written;
}

void RotatingFileSink::flush_() {
    if (_file)
        std::fflush(_file);
}

}  // namespace kelvora::log

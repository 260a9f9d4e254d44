#include "kelvora/core/rotating_file_sink.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <utility>
#include <vector>

#include "kelvora/platform/open_file.h"

namespace kelvora::log {

namespace fs = std::filesystem;

namespace {

// The sink cannot log its own failures: they go to stderr, one line each.
void tell(const fs::path& log, const std::string& rest) {
    std::fprintf(stderr, "Log file %s%s\n", utf8_text(log).c_str(), rest.c_str());
    std::fflush(stderr);
}

}  // namespace

std::string utf8_text(const fs::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

RotatingFileSink::RotatingFileSink(fs::path path, std::uintmax_t max_bytes, int backup_count,
                                   Opener open, Renamer rename)
    : _path(std::move(path)),
      _max_bytes(max_bytes),
      _backup_count(backup_count),
      _opener(std::move(open)),
      _renamer(std::move(rename)),
      // Two instances of the program rotating the same file pick different spare names.
      _spare_token(
          static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
          reinterpret_cast<std::uintptr_t>(this)) {
    if (!_opener)
        _opener = [](const fs::path& p) { return platform::open_shared_append(p); };
    if (!_renamer)
        _renamer = [](const fs::path& from, const fs::path& to, std::error_code& ec) {
            fs::rename(from, to, ec);
        };
    recover_rotation(_path, _backup_count, _renamer);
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

fs::path RotatingFileSink::_spare(const char* what, std::error_code& ec) {
    // A name taken by chance is rare, so a few tries are plenty; an error that does not go away
    // (a name too long for the system, a folder that cannot be read) fails the rotation rather
    // than looping under the sink's lock.
    constexpr int kTries = 8;
    for (int i = 0; i < kTries; ++i) {
        fs::path p = spare_path(_path, _spare_token++, what);
        if (!name_taken(p, ec))
            return p;
    }
    if (!ec)
        ec = std::make_error_code(std::errc::file_exists);
    return {};
}

RotatingFileSink::Moved RotatingFileSink::_move_files(std::error_code& ec) {
    const fs::path moving = _spare("moving", ec);
    if (!ec)
        _renamer(_path, moving, ec);
    if (ec)  // held, and no backup moves; or someone else deleted or moved it
        return name_taken(_path) ? Moved::kept : Moved::missing;

    // Each backup moves one place on and the oldest is dropped when the one before it moves
    // onto its name; it goes aside rather than being replaced, so that every rename goes to a
    // free name and can be undone.
    std::vector<std::pair<fs::path, fs::path>> moved;
    const auto move = [&](const fs::path& from, const fs::path& to) {
        _renamer(from, to, ec);
        if (!ec)
            moved.emplace_back(from, to);
        return !ec;
    };
    const auto backup = [this](int i) { return backup_path(_path, i); };
    const int last = _backup_count;
    fs::path oldest;
    bool ok = true;
    if (name_taken(backup(last)) && (last == 1 || name_taken(backup(last - 1)))) {
        oldest = _spare("oldest", ec);
        ok = !ec && move(backup(last), oldest);
    }
    for (int i = last - 1; ok && i >= 1; --i) {
        if (name_taken(backup(i)))
            ok = move(backup(i), backup(i + 1));
    }
    if (ok && move(moving, backup(1))) {
        std::error_code ignored;
        if (!oldest.empty())
            fs::remove(oldest, ignored);
        return Moved::all;
    }

    // Back in reverse order. One that cannot go back stops the rest, which would replace it.
    const std::error_code failed = ec;
    for (auto it = moved.rbegin(); it != moved.rend(); ++it) {
        std::error_code back;
        _renamer(it->second, it->first, back);
        if (back)
            break;
    }
    std::error_code back;
    _renamer(moving, _path, back);
    for (const fs::path& left : {moving, oldest}) {
        if (!left.empty() && name_taken(left)) {
            tell(_path, ": " + utf8_text(left) +
                            " could not be put back after a failed rotation (" + failed.message() +
                            ") and keeps that name.");
        }
    }
    ec = failed;
    return back ? Moved::stranded : Moved::kept;
}

void RotatingFileSink::_rotate() {
    if (_file) {
        std::fclose(_file);
        _file = nullptr;
    }
    std::error_code ec;
    Moved moved = Moved::all;
    if (_backup_count > 0) {
        moved = _move_files(ec);
    } else {
        fs::remove(_path, ec);
        if (ec)
            moved = Moved::kept;
    }
    // Only a file that stays takes records past its limit; trying again on every record would
    // cost a rename per record for as long as it is held. Any other file has its own count.
    _retry_at = moved == Moved::kept ? _size + std::max<std::uintmax_t>(_max_bytes / 10, 1) : 0;
    if (moved == Moved::all || moved == Moved::missing) {
        _rotation_reported = false;
    } else if (!_rotation_reported) {
        tell(_path, " could not be rotated (" + ec.message() +
                        "); records go on into it past its size limit until it can.");
        _rotation_reported = true;
    }
    if (!_open() && !_reported) {
        const std::string reason = std::generic_category().message(errno);
        tell(_path, " could not be reopened after rotation (" + reason +
                        "); records are dropped until it opens again.");
        _reported = true;
    }
}

void RotatingFileSink::sink_it_(const spdlog::details::log_msg& msg) {
    spdlog::memory_buf_t formatted;
    formatter_->format(msg, formatted);
    // No file after a failed reopen: try again, but never rotate without a file, which would
    // only shift the backups away.
    if (!_file) {
        if (!_open())
            return;
        _retry_at = 0;  // perhaps not the file that could not rotate: it has its own count
    }
    const std::uintmax_t after = _size + formatted.size();
    if (_max_bytes > 0 && after >= _max_bytes && after >= _retry_at) {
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

#pragma once
// A log file that rotates by size: before a record is written, when the file's size plus the
// record's length (with its line end) reaches the limit, the backups shift (.1 newest, .N
// oldest, the oldest dropped) and a fresh file starts; the record is then written whole.
// Every record is flushed at once. Opened for appending, shared with other handles (on
// Windows too: read, write and delete sharing), so that another instance holding the same file
// does not block its rotation.
//
// The current file moves first, to a spare name beside it: when it cannot move (on Windows,
// another process holds it without delete sharing), or a few tries find no spare name that is
// free (one whose state cannot be read is never used: the path too long for the system, say),
// no backup moves either, and the records go on into the current file past the limit; rotation
// is tried again once another tenth of the limit has been written. When a later step fails (a
// backup held open), every file that moved goes back and the same retry follows. While a backup
// stays held, every try fails that way: the file takes every record and grows by a tenth of the
// limit from one try to the next, without bound. Within this process no rename overwrites a file:
// the oldest backup goes aside and is removed only once the whole rotation has succeeded. Each run
// of failed rotations is reported once on standard error. A file that someone else deleted or moved
// away is no failure: a fresh file starts. A fresh file has its own count and rotates at the limit.
//
// Opening takes back what a rotation stopped part way left beside the file (the program
// killed between two renames): see recover_rotation.
//
// Two instances that share the folder do not coordinate: between one's check that a name is
// free and its rename, the other may take that name, and the rename then replaces that file
// (a backup lost); one that opens while the other rotates may take the other's spares into
// the backups, so that the other's rotation fails and puts back what it still can.
//
// When the fresh file cannot be opened after a rotation (disk or inodes full), nothing rotates
// again, so the backups stay as they are: the file is tried again before each later record,
// and only the records that arrive while it cannot be opened are dropped. Each such failure is
// reported once on standard error.

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <system_error>

#include <spdlog/sinks/base_sink.h>

#include "kelvora/core/rotation_recovery.h"

namespace kelvora::log {

class RotatingFileSink final : public spdlog::sinks::base_sink<std::mutex> {
  public:
    // Opens a path for appending: a stream, or null with errno set.
    using Opener = std::function<std::FILE*(const std::filesystem::path&)>;
    // Renames `from` to `to`, replacing `to`; sets `ec` when it cannot.
    using Renamer = FileRenamer;

    // Takes back what an interrupted rotation left, then opens the file; throws
    // std::system_error when it cannot be opened. `open` defaults to the system's shared append
    // (wide paths on Windows), `rename` to std::filesystem::rename.
    RotatingFileSink(std::filesystem::path path, std::uintmax_t max_bytes, int backup_count,
                     Opener open = {}, Renamer rename = {});
    ~RotatingFileSink() override;

    RotatingFileSink(const RotatingFileSink&) = delete;
    RotatingFileSink& operator=(const RotatingFileSink&) = delete;

    const std::filesystem::path& path() const { return _path; }

  protected:
    void sink_it_(const spdlog::details::log_msg& msg) override;
    void flush_() override;

  private:
    // How the files stand after a rotation.
    enum class Moved {
        all,       // the current file is .1
        kept,      // the current file stayed, or went back, under its name
        missing,   // the current file was not there
        stranded,  // the current file could not go back and keeps its spare name
    };

    // Opens the file and takes its size; false (errno set) when it cannot be opened.
    bool _open();
    void _rotate();
    // Moves the current file to .1 and the backups one place on; on an error, what moved is
    // put back and the error set.
    Moved _move_files(std::error_code& ec);
    // A free name beside the file that no other rotation uses; none, with `ec` set, when a few
    // tries find no name that is free.
    std::filesystem::path _spare(const char* what, std::error_code& ec);

    std::filesystem::path _path;
    std::uintmax_t _max_bytes;
    int _backup_count;
    Opener _opener;
    Renamer _renamer;
    std::FILE* _file = nullptr;
    std::uintmax_t _size = 0;
    // After a failed rotation of the open file: the size at which it is tried again.
    std::uintmax_t _retry_at = 0;
    std::uint64_t _spare_token;
    bool _reported = false;
    bool _rotation_reported = false;
};

// A path as UTF-8 text, on every system (log lines and messages are UTF-8).
std::string utf8_text(const std::filesystem::path& path);

}  // namespace kelvora::log

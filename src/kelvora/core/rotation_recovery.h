#pragma once
// The names that a rotation of the log gives its files, and what opening the log does with the
// files that a rotation left behind when it was stopped part way (the program killed, or a
// failed rotation whose file could not be put back).

#include <cstdint>
#include <filesystem>
#include <functional>
#include <system_error>

namespace kelvora::log {

// Renames `from` to `to`, replacing `to`; sets `ec` when it cannot.
using FileRenamer = std::function<void(const std::filesystem::path& from,
                                       const std::filesystem::path& to, std::error_code& ec)>;

// `file`.i, the i-th backup (.1 the newest).
std::filesystem::path backup_path(const std::filesystem::path& file, int i);

// `file`.<token>.<kind>: where a rotation keeps the current file ("moving") and the oldest
// backup ("oldest") while it runs.
std::filesystem::path spare_path(const std::filesystem::path& file, std::uint64_t token,
                                 const char* kind);

// An entry at `p`, or one that cannot be checked: a rename onto it could replace a file.
bool name_taken(const std::filesystem::path& p);
// The same, with `ec` set when it cannot be checked and cleared otherwise.
bool name_taken(const std::filesystem::path& p, std::error_code& ec);

// Takes back the spares beside `file` (names exactly `<name>.<digits>.moving` or `.oldest`) as
// the rotation would have finished; on the way it renames and removes backups `<name>.1` to
// `.<backup_count>`, and touches nothing else (`file` itself neither):
// - the backups keep their order and close up their gaps; each "moving" spare goes in before
//   the first backup not written after it, whether `file` is there or not: the file of a
//   rotation stopped part way was written after every backup (on equal times it still goes
//   first) and becomes .1, while a spare that an earlier failure left never goes above a
//   backup newer than it;
// - "oldest" spares follow all of these, as they were the oldest backup;
// - what comes after .`backup_count` is removed, as a rotation drops its oldest backup (without
//   backups, every spare).
// Every step renames onto a free name or removes what is dropped, so a folder left by a stop
// during this call is taken back the same way by the next one. A step that fails ends the call;
// what is left keeps its name until a later call.
void recover_rotation(const std::filesystem::path& file, int backup_count,
                      const FileRenamer& rename);

}  // namespace kelvora::log

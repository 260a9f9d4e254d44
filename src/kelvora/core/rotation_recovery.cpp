#include "kelvora/core/rotation_recovery.h"

#include <algorithm>
#include <string>
#include <vector>

namespace kelvora::log {

namespace fs = std::filesystem;

namespace {

enum class Kind { none, moving, oldest };

// A file of the rotation: a backup (its number) or a spare (0).
struct Entry {
    fs::path path;
    fs::file_time_type time;
    int slot = 0;
};

// Compares native names: nothing in the folder needs converting, so no name can make this fail.
Kind spare_kind(const fs::path::string_type& prefix, const fs::path::string_type& name) {
    using Char = fs::path::value_type;
    if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0)
        return Kind::none;
    std::size_t i = prefix.size();
    while (i < name.size() && name[i] >= Char('0') && name[i] <= Char('9'))
        ++i;
    if (i == prefix.size())
        return Kind::none;
    const fs::path::string_type rest = name.substr(i);
    if (rest == fs::path(".moving").native())
        return Kind::moving;
    if (rest == fs::path(".oldest").native())
        return Kind::oldest;
    return Kind::none;
}

// Newest first; equal times by name.
bool newer(const Entry& a, const Entry& b) {
    return a.time != b.time ? a.time > b.time : a.path < b.path;
}

}  // namespace

fs::path backup_path(const fs::path& file, int i) {
    fs::path p = file;
    p += '.';
    p += std::to_string(i);
    return p;
}

fs::path spare_path(const fs::path& file, std::uint64_t token, const char* kind) {
    fs::path p = file;
    p += '.';
    p += std::to_string(token);
    p += '.';
    p += kind;
    return p;
}

bool name_taken(const fs::path& p) {
    std::error_code ec;
    return name_taken(p, ec);
}

bool name_taken(const fs::path& p, std::error_code& ec) {
    return fs::exists(p, ec) || ec;
}

void recover_rotation(const fs::path& file, int backup_count, const FileRenamer& rename) {
    const fs::path dir = file.has_parent_path() ? file.parent_path() : fs::path(".");
    const fs::path::string_type prefix = file.filename().native() + fs::path::value_type('.');
    std::vector<Entry> moving, oldest;
    std::error_code ec;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        const Kind kind = spare_kind(prefix, it->path().filename().native());
        if (kind == Kind::none)
            continue;
        std::error_code time_ec;
        Entry spare{it->path(), fs::last_write_time(it->path(), time_ec)};
        if (time_ec)
            continue;  // left for a later start rather than put in the wrong place
        (kind == Kind::moving ? moving : oldest).push_back(std::move(spare));
    }
    if (moving.empty() && oldest.empty())
        return;
    if (backup_count < 1) {
        // Without backups a rotation removes the file.
        for (const std::vector<Entry>* spares : {&moving, &oldest})
            for (const Entry& spare : *spares)
                fs::remove(spare.path, ec);
        return;
    }
    std::sort(moving.begin(), moving.end(), newer);
    std::sort(oldest.begin(), oldest.end(), newer);

    // The order the files end in, newest first. A spare goes in by its time alone, also when the
    // file is missing: the file of a rotation stopped part way was written after every backup,
    // so it comes first, while one that an earlier failure left can be older than the backups
    // and must not push a newer one out.
    std::vector<Entry> order;
    auto next = moving.begin();
    for (int i = 1; i <= backup_count; ++i) {
        const fs::path p = backup_path(file, i);
        if (!name_taken(p))
            continue;
        std::error_code time_ec;
        const auto time = fs::last_write_time(p, time_ec);
        // A moving spare was the current file: on equal times (the clock's step is coarse) it
        // holds the later records.
        while (!time_ec && next != moving.end() && next->time >= time)
            order.push_back(*next++);
        order.push_back({p, time, i});
    }
    order.insert(order.end(), next, moving.end());
    order.insert(order.end(), oldest.begin(), oldest.end());

    const auto count = static_cast<std::size_t>(backup_count);
    for (std::size_t r = count; r < order.size(); ++r) {
        if (!fs::remove(order[r].path, ec) && ec)
            return;
    }
    order.resize(std::min(order.size(), count));

    // Onto free names only: first the backups that go to a higher number, highest first, then
    // those that go lower, lowest first; the spares last, the one that takes .1 at the very
    // end, so that a stop before it leaves it a spare that is taken back the same way.
    const auto move = [&](std::size_t r) {
        const fs::path to = backup_path(file, static_cast<int>(r) + 1);
        if (name_taken(to))
            return false;
        std::error_code rename_ec;
        rename(order[r].path, to, rename_ec);
        return !rename_ec;
    };
    const auto slot = [&](std::size_t r) { return order[r].slot; };
    for (std::size_t r = order.size(); r-- > 0;) {
        if (slot(r) > 0 && slot(r) < static_cast<int>(r) + 1 && !move(r))
            return;
    }
    for (std::size_t r = 0; r < order.size(); ++r) {
        if (slot(r) > static_cast<int>(r) + 1 && !move(r))
            return;
    }
    for (std::size_t r = order.size(); r-- > 0;) {
        if (slot(r) == 0 && !move(r))
            return;
    }
}

}  // namespace kelvora::log

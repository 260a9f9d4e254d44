// The tracker's status word, its debounced coarse status and the diagnostic lines.

#include "kelvora/core/tracker.h"
#include "kelvora/core/value_text.h"

namespace kelvora::core {

std::string value_text(const std::string& v) {
    return v;
}
std::string value_text(const char* v) {
    return v;
}
std::string value_text(std::string_view v) {
    return std::string(v);
}
std::string value_text(int v) {
    return text::show(v);
}
std::string value_text(long v) {
    return text::show(v);
}
std::string value_text(long long v) {
    return text::show(v);
}
std::string value_text(double v) {
    return text::show(v);
}
std::string value_text(bool v) {
    return text::show(v);
}
std::string value_text(const cv::Rect& r) {
    return text::show(std::array<int, 4>{r.x, r.y, r.width, r.height});
}
// An int inside Rounded is shown as it is; only a double is rounded to ndigits places.
std::string value_text(const Rounded& r) {
    if (const int* i = std::get_if<int>(&r.value))
        return text::show(*i);
    return text::show(text::round_to(std::get<double>(r.value), r.ndigits));
}

// Logs the line at info level, then replaces the status word; the coarse status and its timers are
// left untouched.
void Tracker::_write_status(const std::string& line, const std::string& new_status) {
    log->info("{}", line);
    status = new_status;
}

void Tracker::_set_coarse(const std::string& new_status, std::optional<std::string> reason) {
    const double now = _clock->wall();
    const bool changed = new_status != _status_coarse;
    // A change arriving within _status_min_dwell of the last accepted change is dropped, with no
    // log line.
    if (changed && now - _status_last_change_t < _status_min_dwell)
        return;
    if (changed) {
        _status_coarse = new_status;
        status = new_status;
        _status_last_change_t = now;
    }
    // An unchanged status is still logged, but at most once per _status_log_interval. The reason
    // is appended only when present and non-empty.
    if (changed || now - _status_last_logged >= _status_log_interval) {
        if (reason && !reason->empty())
            log->info("status={} reason={}", new_status, *reason);
        else
            log->info("status={}", new_status);
        _status_last_logged = now;
    }
}

void Tracker::set_verbose(bool on) {
    // Relaxed ordering only publishes the flag; it orders no other memory.
    _verbose.store(on, std::memory_order_relaxed);
}

void Tracker::_write_dbg(std::string line) {
    // The line is logged at debug level, so it shows only if the logger admits debug output.
    log->debug("{}", line);
}

}  // namespace kelvora::core

#include "kelvora/core/profiler.h"

#include <algorithm>
#include <stdexcept>

#include "kelvora/core/value_text.h"

namespace kelvora::core {
namespace {

// "%5.1f": one decimal, right-aligned in `width` characters (a minimum width).
std::string padded(double v, std::size_t width) {
    std::string s = text::fixed(v, 1);
    if (s.size() < width)
        s.insert(0, width - s.size(), ' ');
    return s;
}

}  // namespace

Prof::Prof(int report_every_, std::shared_ptr<const Clock> clock)
    : report_every(report_every_), _clock(std::move(clock)) {
    if (report_every < 1)
        throw std::invalid_argument("report_every must be at least 1");
    reset();
}

void Prof::reset() {
    t0 = _clock->monotonic();
    marks.assign(1, {"start", t0});
    acc.clear();
    frames = 0;
}

void Prof::mark(const std::string& name) {
    // A frame that stays open (the worker marking "tick" on every frame miss) must not grow
    // without bound: a repeated mark only moves its time, which leaves every figure unchanged.
    if (marks.size() > 1 && marks.back().first == name) {
        marks.back().second = _clock->monotonic();
        return;
    }
    marks.emplace_back(name, _clock->monotonic());
}

std::optional<std::string> Prof::close_frame() {
    for (std::size_t i = 1; i < marks.size(); ++i) {
        const double dt = marks[i].second - marks[i - 1].second;
        auto it = std::find_if(acc.begin(), acc.end(),
                               [&](const auto& e) { return e.first == marks[i].first; });
        if (it == acc.end()) {
            acc.emplace_back(marks[i].first, 0.0);
            it = std::prev(acc.end());
        }
        it->second += dt;
    }
    ++frames;

    std::optional<std::string> line;
    if (frames % report_every == 0) {
        const double total = marks.back().second - marks.front().second;
        const double fps = 1.0 / std::max(1e-9, total);
        std::string out = "FPS " + padded(fps, 5) + "  frame " + padded(total * 1000.0, 6) + " ms";
        for (auto& [name, secs] : acc) {
            out += " | " + name + ":" + padded(secs / report_every * 1000.0, 5) + " ms";
            secs = 0.0;
        }
        line = std::move(out);
    }
    marks.assign(1, {"start", _clock->monotonic()});
    return line;
}

}  // namespace kelvora::core

#pragma once
// The boundary of a window handler: an error that leaves the handler ends that one call and
// nothing else; the event loop goes on. Qt must never see an exception.

#include <utility>

namespace kelvora::windows {

template <typename F>
void guarded(F&& handler) noexcept {
    try {
        std::forward<F>(handler)();
    } catch (...) {
    }
}

}  // namespace kelvora::windows

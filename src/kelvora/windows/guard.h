#pragma once
// The boundary of a window handler: an error that leaves the handler ends that one call and
// nothing else; the event loop goes on. Qt must never see an exception, and no error goes
// unrecorded: it is written to the window's log.

#include <exception>
#include <utility>

#include "kelvora/core/log.h"

namespace kelvora::windows {

template <typename F>
void guarded(F&& handler) noexcept {
    try {
        std::forward<F>(handler)();
    } catch (const std::exception& e) {
        try {
            log::get("kelvora.windows.main_window")->error("Handler error: {}", e.what());
        } catch (...) {
        }
    } catch (...) {
        try {
            log::get("kelvora.windows.main_window")->error("Handler error: unknown error");
        } catch (...) {
        }
    }
}

}  // namespace kelvora::windows

/*
 * Uses Linux thread ids from gettid and polls /proc/self/task/<id> every millisecond until that
 * entry disappears or the timeout passes.
 */
#include "support/os_thread.h"

#include <unistd.h>

#include <filesystem>
#include <string>
#include <thread>

namespace kelvora::testing {

long os_thread_id() {
    return static_cast<long>(::gettid());
}

bool os_thread_gone(long id, std::chrono::milliseconds timeout) {
    const std::filesystem::path task = "/proc/self/task/" + std::to_string(id);
    const auto until = std::chrono::steady_clock::now() + timeout;
    while (std::filesystem::exists(task)) {
        if (std::chrono::steady_clock::now() >= until)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

}  // namespace kelvora::testing

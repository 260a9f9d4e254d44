/*
 * Builds frame sources from scripts: `of` plays a list and then misses, `constant` repeats one
 * frame, and `read` calls the script with a running index guarded by the mutex.
 */
#include "support/scripted_source.h"

namespace kelvora::testing {

std::shared_ptr<ScriptedSource> ScriptedSource::of(std::vector<std::optional<cv::Mat>> frames,
                                                   std::function<void()> on_end) {
    return std::make_shared<ScriptedSource>(
        [frames = std::move(frames), on_end = std::move(on_end),
         ended = false](int i) mutable -> std::optional<cv::Mat> {
            if (i < static_cast<int>(frames.size()))
                return frames[static_cast<std::size_t>(i)];
            // `ended` lives in the mutable lambda, so `on_end` fires once even though every later
            // read also reaches this branch.
            if (!ended && on_end) {
                ended = true;
                on_end();
            }
            return std::nullopt;
        });
}

std::shared_ptr<ScriptedSource> ScriptedSource::constant(cv::Mat frame) {
    return std::make_shared<ScriptedSource>(
        [frame = std::move(frame)](int) -> std::optional<cv::Mat> { return frame; });
}

std::optional<cv::Mat> ScriptedSource::read() {
    std::lock_guard lock(_mutex);
    auto f = _script(_reads++);
    if (!f)
        return std::nullopt;
    // Cloning gives each read its own pixel buffer, so a caller writing into it cannot change the
    // script's stored frame.
    return f->clone();
}

int ScriptedSource::reads() const {
    std::lock_guard lock(_mutex);
    return _reads;
}

}  // namespace kelvora::testing

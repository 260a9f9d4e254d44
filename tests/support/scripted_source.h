#pragma once
// A frame source that plays a script: read n returns script(n) (none is a miss), always as a
// private copy, the way the camera capture hands out frames.

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include <opencv2/core/mat.hpp>

#include "kelvora/core/frame_source.h"

namespace kelvora::testing {

class ScriptedSource final : public core::FrameSource {
  public:
    using Script = std::function<std::optional<cv::Mat>(int index)>;
    explicit ScriptedSource(Script script) : _script(std::move(script)) {}

    // The frames in order, then misses; `on_end` runs once, at the first read past the end
    // (a test stops the worker there).
    static std::shared_ptr<ScriptedSource> of(std::vector<std::optional<cv::Mat>> frames,
                                              std::function<void()> on_end = {});
    // The same frame on every read.
    static std::shared_ptr<ScriptedSource> constant(cv::Mat frame);

    std::optional<cv::Mat> read() override;
    int reads() const;

  private:
    mutable std::mutex _mutex;
    Script _script;
    int _reads = 0;
};

}  // namespace kelvora::testing

#include <cstdlib>

#include "kelvora/platform/scene_graph.h"

namespace kelvora::platform {

void set_default_scene_graph_backend() noexcept {
    // Any value already present, even an empty one, is the user's choice.
    std::size_t needed = 0;
    if (::getenv_s(&needed, nullptr, 0, "QSG_RHI_BACKEND") == 0 && needed > 0)
        return;
    ::_putenv_s("QSG_RHI_BACKEND", "d3d11");
}

}  // namespace kelvora::platform

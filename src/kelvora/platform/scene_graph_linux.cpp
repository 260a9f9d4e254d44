#include "kelvora/platform/scene_graph.h"

namespace kelvora::platform {

// Qt picks OpenGL (or the software renderer) by itself here; Direct3D does not exist.
void set_default_scene_graph_backend() noexcept {}

}  // namespace kelvora::platform

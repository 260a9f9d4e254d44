#pragma once

namespace kelvora::platform {

// Gives Qt's scene graph a default rendering back-end through QSG_RHI_BACKEND, unless the
// environment already names one: Direct3D 11 on Windows; nothing is forced elsewhere.
// Runs before anything of Qt is used and before logging exists; never throws.
void set_default_scene_graph_backend() noexcept;

}  // namespace kelvora::platform

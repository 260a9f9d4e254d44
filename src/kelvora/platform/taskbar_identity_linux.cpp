#include <QGuiApplication>
#include <QString>

#include "kelvora/platform/taskbar_identity.h"

namespace kelvora::platform {

// Desktop shells group windows by the desktop file name (the Wayland app id).
void set_taskbar_identity(const std::string& app_id) {
    QGuiApplication::setDesktopFileName(QString::fromStdString(app_id));
}

}  // namespace kelvora::platform

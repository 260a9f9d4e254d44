// Prints the data-file paths as this executable sees them, one per line; test_paths runs it
// from other directories and through a symbolic link.
#include <cstdio>

#include "kelvora/paths.h"

int main() {
    for (const QString* p : {&kelvora::BASE_PATH, &kelvora::ASSETS_DIR, &kelvora::QML_DIR,
                             &kelvora::FONT_PATH, &kelvora::QML_PANEL_PATH})
        std::printf("%s\n", p->toUtf8().constData());
    return 0;
}

#pragma once
// The per-frame summary that the worker hands to the user interface with every result and,
// throttled, as telemetry.

#include <optional>
#include <string>

#include <QMetaType>
#include <QVariantMap>

#include "kelvora/core/motion_cycle.h"

namespace kelvora::workers {

struct MetricsRecord {
    double rate = 0.0;
    double pos = 0.0;
    double speed = 0.0;
    double move = 0.0;
    int cycles = 0;
    std::optional<std::string> cycle_text;  // only on a pass that completed a half-stroke
    std::string status;
    int lost = 0;
    bool visible = false;

    // The map the QML panel reads; a missing cycle_text is a null value, not an empty text.
    QVariantMap to_variant_map() const;
};

// "down-up  amp 0.42  75.0 cpm"
std::string cycle_text(const core::CycleEvent& ev);

}  // namespace kelvora::workers

Q_DECLARE_METATYPE(kelvora::workers::MetricsRecord)

/*
 * Converts the record into the panel's map, one key per field, and formats a cycle event as its
 * kind, amplitude and cycles per minute.
 */
#include "kelvora/workers/metrics_record.h"

#include "kelvora/core/value_text.h"

namespace kelvora::workers {

QVariantMap MetricsRecord::to_variant_map() const {
    QVariantMap m;
    m.insert("rate", rate);
    m.insert("pos", pos);
    m.insert("speed", speed);
    m.insert("move", move);
    m.insert("cycles", cycles);
    m.insert("cycle_text", cycle_text ? QVariant(QString::fromStdString(*cycle_text)) : QVariant());
    m.insert("status", QString::fromStdString(status));
    m.insert("lost", lost);
    m.insert("visible", visible);
    return m;
}

std::string cycle_text(const core::CycleEvent& ev) {
    // Cycles per second times 60: for example, 1.25 cps gives 75.0 cpm.
    return ev.kind + "  amp " + text::fixed(ev.amp_norm, 2) + "  " + text::fixed(ev.cps * 60.0, 1) +
           " cpm";
}

}  // namespace kelvora::workers

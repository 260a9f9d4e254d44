/*
 * Implements the QML bridge's slots. Each slot re-emits its argument on the matching signal
 * unchanged. The perf, camera toggle and camera select slots first print a progress line to
 * standard output.
 */
#include "kelvora/appui/bridge.h"

#include <cstdio>
#include <string>

#include "kelvora/core/value_text.h"

namespace kelvora::appui {
namespace {

// "[QML] name(value)" on standard output, flushed before the caller emits its signal.
void progress_line(const char* name, const std::string& value) {
    const std::string line = std::string("[QML] ") + name + "(" + value + ")\n";
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fflush(stdout);
}

}  // namespace

QmlBridge::QmlBridge(QObject* parent) : QObject(parent) {}

void QmlBridge::seek(double seconds) {
    emit sigSeek(seconds);
}

void QmlBridge::togglePlay(bool on) {
    emit sigTogglePlay(on);
}

void QmlBridge::setGain(double g) {
    emit sigSetGain(g);
}

void QmlBridge::setShowPerf(bool on) {
    // The line is printed and flushed before emit. With direct connections it therefore comes out
    // ahead of any output from the handlers.
    progress_line("setShowPerf", text::show(on));
    emit sigTogglePerf(on);
}

void QmlBridge::toggleCamera(bool on) {
    progress_line("toggleCamera", text::show(on));
    emit sigToggleCamera(on);
}

void QmlBridge::selectCamera(int idx) {
    progress_line("selectCamera", text::show(idx));
    emit sigSelectCamera(idx);
}

void QmlBridge::zero() {
    emit sigZero();
}

void QmlBridge::resetCycles() {
    emit sigResetCycles();
}

}  // namespace kelvora::appui

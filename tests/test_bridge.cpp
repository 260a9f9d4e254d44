/*
 * Tests QmlBridge, the object QML calls. Each slot invoked by name emits exactly one matching
 * signal carrying its argument. Three of them first print a progress line to standard output, and
 * telemetry passes its map through. StdoutCapture redirects the standard-output descriptor into a
 * temporary file so those lines can be read back, including at the moment a signal fires.
 */
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <QMetaMethod>
#include <QSignalSpy>
#include <QVariantMap>

#include "kelvora/appui/bridge.h"

using kelvora::appui::QmlBridge;

namespace {

// Sends standard output (the file descriptor) to a temporary file while it lives.
class StdoutCapture {
  public:
    // Flushing before dup2 keeps earlier buffered output out of the capture, and the saved
    // descriptor lets the destructor put standard output back.
    StdoutCapture() : _file(std::tmpfile()) {
        std::fflush(stdout);
        _saved = ::dup(STDOUT_FILENO);
        ::dup2(::fileno(_file), STDOUT_FILENO);
    }
    ~StdoutCapture() {
        // This flush moves pending captured text into the file before the original descriptor
        // returns and the file is closed.
        std::fflush(stdout);
        ::dup2(_saved, STDOUT_FILENO);
        ::close(_saved);
        std::fclose(_file);
    }
    // What reached the file so far: only what has been flushed.
    std::string text() const {
        // Both descriptors share one open file and one offset. Reading to EOF leaves that offset
        // at the end, so later writes still append after the text already read.
        std::string out;
        std::rewind(_file);
        for (int c; (c = std::fgetc(_file)) != EOF;)
            out.push_back(static_cast<char>(c));
        return out;
    }

  private:
    std::FILE* _file;
    int _saved;
};

}  // namespace

// Each slot as QML calls it (by name, through the meta-object): its signal, its argument and
// its progress line, which is on standard output before the signal is seen.
TEST(QmlBridge, SlotsEmitTheirSignalsAfterTheirLine) {
    // For an empty line the slot must print nothing, and the output seen at emission is not
    // checked.
    const struct {
        const char* slot;
        QVariant arg;  // invalid: no argument
        const char* signal;
        const char* line;  // "" for none
    } cases[] = {
        {"seek", -5.0, "sigSeek", ""},
        {"seek", 2.5, "sigSeek", ""},
        {"togglePlay", true, "sigTogglePlay", ""},
        {"setGain", 0.29, "sigSetGain", ""},
        {"setShowPerf", true, "sigTogglePerf", "[QML] setShowPerf(True)\n"},
        {"setShowPerf", false, "sigTogglePerf", "[QML] setShowPerf(False)\n"},
        {"toggleCamera", false, "sigToggleCamera", "[QML] toggleCamera(False)\n"},
        {"toggleCamera", true, "sigToggleCamera", "[QML] toggleCamera(True)\n"},
        {"selectCamera", -1, "sigSelectCamera", "[QML] selectCamera(-1)\n"},
        {"selectCamera", 2, "sigSelectCamera", "[QML] selectCamera(2)\n"},
        {"zero", {}, "sigZero", ""},
        {"resetCycles", {}, "sigResetCycles", ""},
    };
    for (const auto& c : cases) {
        QmlBridge bridge;
        const QMetaObject& mo = QmlBridge::staticMetaObject;
        QMetaMethod signal;
        // Starting at methodOffset searches only QmlBridge's own methods, so nothing inherited
        // from QObject can match.
        for (int i = mo.methodOffset(); i < mo.methodCount(); ++i)
            if (mo.method(i).name() == c.signal)
                signal = mo.method(i);
        ASSERT_TRUE(signal.isValid()) << c.signal;
        QSignalSpy spy(&bridge, signal);

        StdoutCapture out;
        std::string seen_at_emit = "<not emitted>";
        // These handlers copy the capture when a printing signal fires. Finding the line there
        // shows it was written and flushed before the emit.
        QObject::connect(&bridge, &QmlBridge::sigTogglePerf, [&] { seen_at_emit = out.text(); });
        QObject::connect(&bridge, &QmlBridge::sigToggleCamera, [&] { seen_at_emit = out.text(); });
        QObject::connect(&bridge, &QmlBridge::sigSelectCamera, [&] { seen_at_emit = out.text(); });

        bool ok = false;
        // The QVariant's type picks the typed argument. An invalid QVariant has no type and falls
        // through to the call without an argument.
        switch (c.arg.typeId()) {
            case QMetaType::Double:
                ok = QMetaObject::invokeMethod(&bridge, c.slot, Q_ARG(double, c.arg.toDouble()));
                break;
            case QMetaType::Bool:
                ok = QMetaObject::invokeMethod(&bridge, c.slot, Q_ARG(bool, c.arg.toBool()));
                break;
            case QMetaType::Int:
                ok = QMetaObject::invokeMethod(&bridge, c.slot, Q_ARG(int, c.arg.toInt()));
                break;
            default:
                ok = QMetaObject::invokeMethod(&bridge, c.slot);
        }
        ASSERT_TRUE(ok) << c.slot;

        // There must be exactly one emission, and its single argument must equal the input; -5.0
        // for seek is passed through unchanged.
        ASSERT_EQ(spy.count(), 1) << c.slot;
        if (c.arg.isValid()) {
            EXPECT_EQ(spy[0].size(), 1);
            EXPECT_EQ(spy[0][0], c.arg) << c.slot;
        } else {
            EXPECT_TRUE(spy[0].isEmpty());
        }
        // After the slot, the capture holds only the expected line, or nothing.
        EXPECT_EQ(out.text(), c.line) << c.slot;
        if (*c.line) {
            EXPECT_EQ(seen_at_emit, c.line) << c.slot;
        }
    }
}

// The record arrives equal to the one emitted, and the null cycle_text entry is still present as a
// key.
TEST(QmlBridge, TelemetryCarriesTheRecordUnchanged) {
    QmlBridge bridge;
    QSignalSpy spy(&bridge, &QmlBridge::telemetry);
    const QVariantMap record{{"rate", 1.25},         {"pos", 0.42}, {"speed", 3.5},
                             {"move", -0.1},         {"cycles", 7}, {"cycle_text", QVariant()},
                             {"status", "tracking"}, {"lost", 0},   {"visible", true}};
    emit bridge.telemetry(QVariant(record));
    ASSERT_EQ(spy.count(), 1);
    const QVariantMap got = spy[0][0].toMap();
    EXPECT_EQ(got, record);
    EXPECT_TRUE(got.contains("cycle_text"));
    EXPECT_TRUE(got.value("cycle_text").isNull());
}

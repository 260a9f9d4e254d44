#pragma once

#include <QObject>
#include <QVariant>

namespace kelvora::appui {

// The QML panel's only way into the system (context property "Backend"): each slot emits its
// matching signal; `telemetry` carries the metrics record to the panel as a QVariantMap.
class QmlBridge : public QObject {
    Q_OBJECT

  public:
    explicit QmlBridge(QObject* parent = nullptr);

  signals:
    void telemetry(const QVariant& metrics);
    void sigSeek(double seconds);
    void sigTogglePlay(bool on);
    void sigSetGain(double g);
    void sigTogglePerf(bool on);
    void sigToggleCamera(bool on);
    void sigSelectCamera(int idx);
    void sigZero();
    void sigResetCycles();

  public slots:
    void seek(double seconds);
    void togglePlay(bool on);
    void setGain(double g);
    void setShowPerf(bool on);
    void toggleCamera(bool on);
    void selectCamera(int idx);
    void zero();
    void resetCycles();
};

}  // namespace kelvora::appui

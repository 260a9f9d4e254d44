// Kelvora control panel: live read-outs of the tracker and the controls of the pipeline.
// The system gives it the context properties Backend, ShowPerfInitial, CameraList and
// CameraIndex; it calls Backend's slots and listens to Backend.telemetry. The window sets
// camCombo's model and currentIndex after loading and sizes its column by implicitWidth.
import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts

Rectangle {
    id: root

    implicitWidth: 380
    // Tall enough to show everything; the column scrolls when the window is shorter.
    implicitHeight: column.implicitHeight + 2 * column.y
    color: Theme.bg

    // ---- the latest telemetry record -------------------------------------------------------
    property real rate: 0
    property real pos: 0
    property real speed: 0
    property real move: 0
    property int cycles: 0
    property int lost: 0
    property string status: "init"
    property bool markerVisible: false
    property string lastCycleText: ""

    // Scales of the gauges: the clamp of position and move, the speed that gives the top
    // rate, and the rate limits (the values the window starts the worker with).
    readonly property real clampRange: 1.5
    readonly property real speedScale: 15.0
    readonly property real rateMin: 0.25
    readonly property real rateMax: 1.5

    function applyTelemetry(m) {
        if (!m) return
        rate = Number(m.rate)
        pos = Number(m.pos)
        speed = Number(m.speed)
        move = Number(m.move)
        cycles = Number(m.cycles)
        lost = Number(m.lost)
        status = String(m.status)
        markerVisible = !!m.visible
        // cycle_text is null on every frame that completed no half-stroke: keep the last one.
        if (m.cycle_text !== undefined && m.cycle_text !== null && String(m.cycle_text) !== "") {
            lastCycleText = String(m.cycle_text)
            strokeFlash.restart()
        }
        trace.push(pos, move)
    }

    Connections {
        target: typeof Backend !== "undefined" ? Backend : null
        function onTelemetry(metrics) { root.applyTelemetry(metrics) }
    }

    Flickable {
        id: flick
        anchors.fill: parent
        contentWidth: width
        contentHeight: root.implicitHeight
        boundsBehavior: Flickable.StopAtBounds
        clip: true
        interactive: contentHeight > height

        // Shown whenever the window is too short for the whole panel, so nothing hides unseen.
        ScrollBar.vertical: ScrollBar {
            id: scrollBar
            policy: flick.contentHeight > flick.height ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff
            padding: 2
            contentItem: Rectangle {
                implicitWidth: 6
                radius: 3
                color: scrollBar.pressed ? "#3a414b" : Theme.line
            }
        }

        ColumnLayout {
            id: column
            x: 12
            y: 12
            width: flick.width - 2 * x
            spacing: 6

            // Header: product name and the tracker's status.
            RowLayout {
                Layout.fillWidth: true
                Text {
                    text: "Kelvora"
                    color: Theme.text
                    font.family: Theme.family
                    font.pixelSize: 19
                    font.weight: Font.Bold
                }
                Item { Layout.fillWidth: true }
                StatusPill { status: root.status }
            }

            // The four numbers that leave the program.
            GridLayout {
                Layout.fillWidth: true
                columns: 2
                rowSpacing: 6
                columnSpacing: 6
                Readout {
                    caption: "Position"
                    valueName: "posValue"
                    value: Theme.signed(root.pos, 2)
                    tint: Theme.position
                    centred: true
                    fraction: root.pos / root.clampRange
                }
                Readout {
                    caption: "Move"
                    valueName: "moveValue"
                    value: Theme.signed(root.move, 2)
                    tint: Theme.move
                    centred: true
                    fraction: root.move / root.clampRange
                }
                Readout {
                    caption: "Speed"
                    valueName: "speedValue"
                    value: Theme.fixed(root.speed, 2)
                    unit: "u/s"
                    tint: Theme.speed
                    fraction: root.speed / root.speedScale
                }
                Readout {
                    caption: "Rate"
                    valueName: "rateValue"
                    value: Theme.fixed(root.rate, 2)
                    unit: "\u00d7"
                    tint: Theme.rate
                    fraction: (root.rate - root.rateMin) / (root.rateMax - root.rateMin)
                }
            }

            MotionTrace {
                id: trace
                objectName: "trace"
                Layout.fillWidth: true
                Layout.preferredHeight: 88
                range: root.clampRange
            }

            // Tracker counters and the last completed half-stroke.
            Card {
                Layout.fillWidth: true
                Layout.preferredHeight: strokeBox.y + strokeBox.height + 8
                RowLayout {
                    id: stats
                    anchors { left: parent.left; right: parent.right; top: parent.top
                              leftMargin: 12; rightMargin: 12; topMargin: 8 }
                    spacing: 8
                    Stat {
                        caption: "Half-strokes"
                        valueName: "cyclesValue"
                        value: root.cycles
                    }
                    Stat {
                        caption: "Lost frames"
                        valueName: "lostValue"
                        value: root.lost
                        valueColor: root.lost > 0 ? Theme.warn : Theme.text
                    }
                    Stat {
                        caption: "Marker"
                        valueName: "visibleValue"
                        value: root.markerVisible ? "in view" : "not seen"
                        valueColor: root.markerVisible ? Theme.good : Theme.muted
                    }
                }
                Rectangle {
                    id: strokeBox
                    anchors { left: parent.left; right: parent.right; top: stats.bottom
                              leftMargin: 8; rightMargin: 8; topMargin: 6 }
                    height: 24
                    radius: 7
                    color: Theme.base
                    Rectangle {
                        id: flashLayer
                        anchors.fill: parent
                        radius: parent.radius
                        color: Theme.accent
                        opacity: 0
                    }
                    // A new half-stroke lights the row up briefly.
                    NumberAnimation {
                        id: strokeFlash
                        target: flashLayer
                        property: "opacity"
                        from: 0.28
                        to: 0
                        duration: 700
                        easing.type: Easing.OutQuad
                    }
                    Row {
                        anchors { left: parent.left; leftMargin: 10; verticalCenter: parent.verticalCenter }
                        spacing: 8
                        Caption {
                            text: "Last stroke"
                            font.pixelSize: 10
                            anchors.baseline: cycleText.baseline
                        }
                        Text {
                            id: cycleText
                            objectName: "cycleText"
                            text: root.lastCycleText !== "" ? root.lastCycleText : "\u2013"
                            color: root.lastCycleText !== "" ? Theme.text : Theme.faint
                            font.family: Theme.family
                            font.pixelSize: 13
                        }
                    }
                }
            }

            // Camera: device choice and what the video area shows.
            Card {
                Layout.fillWidth: true
                Layout.preferredHeight: cameraCol.implicitHeight + 20
                ColumnLayout {
                    id: cameraCol
                    anchors { left: parent.left; right: parent.right; top: parent.top
                              leftMargin: 12; rightMargin: 12; topMargin: 10 }
                    spacing: 6
                    Caption { text: "Camera" }
                    CameraCombo {
                        id: camCombo
                        objectName: "camCombo"
                        Layout.fillWidth: true
                        model: typeof CameraList !== "undefined" ? CameraList : []
                        currentIndex: typeof CameraIndex !== "undefined" ? CameraIndex : 0
                        // A list position, not a device index; only a user's choice calls it.
                        onActivated: index => Backend.selectCamera(index)
                    }
                    RowLayout {
                        Layout.fillWidth: true
                        Layout.topMargin: 2
                        spacing: 16
                        PanelSwitch {
                            objectName: "cameraSwitch"
                            Layout.fillWidth: true
                            text: "Camera image"
                            checked: false  // the worker starts with the camera view off
                            onToggled: Backend.toggleCamera(checked)
                        }
                        PanelSwitch {
                            objectName: "perfSwitch"
                            Layout.fillWidth: true
                            text: "Performance"
                            checked: typeof ShowPerfInitial !== "undefined" ? ShowPerfInitial : false
                            onToggled: Backend.setShowPerf(checked)
                        }
                    }
                }
            }

            // Signal: gain, zero and stroke reset.
            Card {
                Layout.fillWidth: true
                Layout.preferredHeight: signalCol.implicitHeight + 20
                ColumnLayout {
                    id: signalCol
                    anchors { left: parent.left; right: parent.right; top: parent.top
                              leftMargin: 12; rightMargin: 12; topMargin: 10 }
                    spacing: 4
                    RowLayout {
                        Layout.fillWidth: true
                        Caption { text: "Gain" }
                        Item { Layout.fillWidth: true }
                        Text {
                            objectName: "gainValue"
                            text: gainSlider.value.toFixed(2) + "\u00d7"
                            color: Theme.accent
                            font.family: Theme.family
                            font.pixelSize: 13
                            font.weight: Font.DemiBold
                        }
                    }
                    GainSlider {
                        id: gainSlider
                        objectName: "gainSlider"
                        Layout.fillWidth: true
                        from: 0
                        to: 5
                        stepSize: 0.01
                        value: 5.0  // the window's starting gain
                        onMoved: Backend.setGain(value)
                    }
                    RowLayout {
                        Layout.fillWidth: true
                        Layout.topMargin: 2
                        spacing: 8
                        PanelButton {
                            objectName: "zeroButton"
                            Layout.fillWidth: true
                            text: "Zero position"
                            onClicked: Backend.zero()
                        }
                        PanelButton {
                            objectName: "resetCyclesButton"
                            Layout.fillWidth: true
                            text: "Reset strokes"
                            onClicked: Backend.resetCycles()
                        }
                    }
                }
            }

            // Video playback: acts once the worker plays a video file.
            Card {
                Layout.fillWidth: true
                Layout.preferredHeight: videoRow.implicitHeight + 18
                RowLayout {
                    id: videoRow
                    anchors { left: parent.left; right: parent.right; verticalCenter: parent.verticalCenter
                              leftMargin: 12; rightMargin: 12 }
                    spacing: 8
                    Caption {
                        text: "Video"
                        Layout.rightMargin: 4
                    }
                    PanelButton {
                        objectName: "seekBackButton"
                        Layout.fillWidth: true
                        text: "\u00ab 5 s"
                        onClicked: Backend.seek(-5.0)
                    }
                    PlayButton {
                        objectName: "playButton"
                        Layout.fillWidth: true
                        Layout.preferredWidth: 140
                        checked: false  // the worker starts paused
                        onToggled: Backend.togglePlay(checked)
                    }
                    PanelButton {
                        objectName: "seekForwardButton"
                        Layout.fillWidth: true
                        text: "5 s \u00bb"
                        onClicked: Backend.seek(5.0)
                    }
                }
            }
        }
    }
}

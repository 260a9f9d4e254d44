// Kelvora control panel: live read-outs of the tracker and the controls of the pipeline.
// The system gives it the context properties Backend, ShowPerfInitial, CameraList and
// CameraIndex; it calls Backend's slots and listens to Backend.telemetry.
import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts

Rectangle {
    id: root

    implicitWidth: 380
    // Tall enough to show everything; the column scrolls when the window is shorter.
    implicitHeight: column.implicitHeight + 2 * column.y
    color: theme.bg

    // ---- colours and type (the application's dark theme) ----------------------------------
    QtObject {
        id: theme
        readonly property color bg: "#101215"
        readonly property color base: "#14181d"
        readonly property color card: "#171b21"
        readonly property color cardBorder: "#232931"
        readonly property color control: "#1E232A"
        readonly property color controlPressed: "#1a1f26"
        readonly property color line: "#2b3138"
        readonly property color groove: "#222831"
        readonly property color text: "#E6E9EF"
        readonly property color muted: "#9aa4b2"
        readonly property color faint: "#6b7380"
        readonly property color accent: "#4cc9f0"
        readonly property color move: "#c77dff"
        readonly property color speed: "#5eead4"
        readonly property color rate: "#f9a8d4"
        readonly property color good: "#3ddc84"
        readonly property color warn: "#f6b73c"
        readonly property color bad: "#ef5b5b"
        readonly property color idle: "#7d8794"
        readonly property string family: "Inter"
    }

    function alpha(c, a) { return Qt.rgba(c.r, c.g, c.b, a) }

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
    property bool receiving: false

    readonly property real clampRange: 1.5  // position and move stay within +-1.5
    readonly property real speedScale: 15.0 // the speed that maps to the top rate
    readonly property real rateMin: 0.25
    readonly property real rateMax: 1.5
    readonly property real traceSeconds: 6

    function num(v, digits) {
        return isFinite(v) ? Number(v).toFixed(digits) : "\u2013"
    }
    function signed(v, digits) {
        if (!isFinite(v)) return "\u2013"
        return (v >= 0 ? "+" : "\u2212") + Math.abs(v).toFixed(digits)
    }
    function statusColor(s) {
        switch (s) {
        case "tracking": return theme.good
        case "searching": return theme.warn
        case "reacquiring": return theme.bad
        default: return theme.idle
        }
    }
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
        if (m.cycle_text !== undefined && m.cycle_text !== null && String(m.cycle_text) !== "") {
            lastCycleText = String(m.cycle_text)
            strokeFlash.restart()
        }
        receiving = true
        trace.push(pos, move)
    }

    Connections {
        target: typeof Backend !== "undefined" ? Backend : null
        function onTelemetry(metrics) { root.applyTelemetry(metrics) }
    }

    // ---- building blocks -------------------------------------------------------------------
    component Caption: Text {
        color: theme.muted
        font.family: theme.family
        font.pixelSize: 11
        font.weight: Font.DemiBold
        font.letterSpacing: 0.8
        font.capitalization: Font.AllUppercase
    }

    component Card: Rectangle {
        color: theme.card
        radius: 10
        border.color: theme.cardBorder
        border.width: 1
    }

    // A big number with its unit and a thin gauge underneath.
    component Readout: Card {
        id: ro
        property string caption
        property string value
        property string unit
        property color tint: theme.accent
        property real fraction: 0      // 0..1 filled from the left, or -1..1 from the centre
        property bool centred: false
        property string valueName
        Layout.fillWidth: true
        Layout.preferredHeight: 66

        Caption {
            text: ro.caption
            anchors { left: parent.left; top: parent.top; leftMargin: 12; topMargin: 9 }
        }
        Row {
            anchors { left: parent.left; leftMargin: 12; top: parent.top; topMargin: 21 }
            spacing: 4
            Text {
                id: valueText
                objectName: ro.valueName
                text: ro.value
                color: theme.text
                font.family: theme.family
                font.pixelSize: 26
                font.weight: Font.DemiBold
            }
            Text {
                text: ro.unit
                visible: ro.unit !== ""
                color: theme.muted
                font.family: theme.family
                font.pixelSize: 13
                anchors.baseline: valueText.baseline
            }
        }
        Rectangle {
            id: gauge
            anchors { left: parent.left; right: parent.right; bottom: parent.bottom
                      leftMargin: 12; rightMargin: 12; bottomMargin: 9 }
            height: 4
            radius: 2
            color: theme.groove
            Rectangle {
                readonly property real f: Math.max(-1, Math.min(1, isFinite(ro.fraction) ? ro.fraction : 0))
                height: parent.height
                radius: 2
                color: ro.tint
                width: ro.centred ? Math.abs(f) * parent.width / 2 : Math.max(0, f) * parent.width
                x: ro.centred ? (f >= 0 ? parent.width / 2 : parent.width / 2 - width) : 0
            }
            Rectangle {
                visible: ro.centred
                width: 1; height: 8
                anchors.centerIn: parent
                color: theme.faint
            }
        }
    }

    component Stat: ColumnLayout {
        property alias caption: cap.text
        property alias value: val.text
        property alias valueColor: val.color
        property alias valueName: val.objectName
        spacing: 2
        Layout.fillWidth: true
        Caption { id: cap; font.pixelSize: 10 }
        Text {
            id: val
            color: theme.text
            font.family: theme.family
            font.pixelSize: 17
            font.weight: Font.DemiBold
        }
    }

    component PanelButton: Button {
        id: btn
        property color accentColor: theme.accent
        implicitHeight: 32
        font.family: theme.family
        font.pixelSize: 13
        font.weight: Font.DemiBold
        hoverEnabled: true
        contentItem: Text {
            text: btn.text
            font: btn.font
            color: theme.text
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
            elide: Text.ElideRight
        }
        background: Rectangle {
            radius: 8
            color: btn.checked ? root.alpha(btn.accentColor, 0.2)
                 : btn.down ? theme.controlPressed : theme.control
            border.width: 1
            border.color: (btn.hovered || btn.checked || btn.visualFocus) ? btn.accentColor : theme.line
        }
    }

    component PanelSwitch: Switch {
        id: sw
        hoverEnabled: true
        font.family: theme.family
        font.pixelSize: 13
        padding: 0
        spacing: 10
        indicator: Rectangle {
            implicitWidth: 40
            implicitHeight: 22
            x: sw.width - width
            anchors.verticalCenter: parent.verticalCenter
            radius: 11
            color: sw.checked ? root.alpha(theme.accent, 0.55) : theme.groove
            border.width: 1
            border.color: sw.checked || sw.hovered ? theme.accent : theme.line
            Behavior on color { ColorAnimation { duration: 120 } }
            Rectangle {
                width: 16; height: 16; radius: 8
                anchors.verticalCenter: parent.verticalCenter
                x: sw.checked ? parent.width - width - 3 : 3
                color: sw.checked ? theme.accent : theme.muted
                border.width: 2
                border.color: "#0f1318"
                Behavior on x { NumberAnimation { duration: 120; easing.type: Easing.OutCubic } }
            }
        }
        contentItem: Text {
            text: sw.text
            font: sw.font
            color: theme.text
            verticalAlignment: Text.AlignVCenter
            rightPadding: sw.indicator.width + sw.spacing
        }
    }

    // ---- layout ----------------------------------------------------------------------------
    Flickable {
        id: flick
        anchors.fill: parent
        contentWidth: width
        contentHeight: column.implicitHeight + 28
        boundsBehavior: Flickable.StopAtBounds
        clip: true
        interactive: contentHeight > height
        // Shown whenever the window is too short for the whole panel, so nothing is hidden unseen.
        ScrollBar.vertical: ScrollBar {
            id: scrollBar
            policy: flick.contentHeight > flick.height ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff
            padding: 2
            contentItem: Rectangle {
                implicitWidth: 6
                radius: 3
                color: scrollBar.pressed ? "#3a414b" : theme.line
            }
        }

        ColumnLayout {
            id: column
            x: 14
            y: 14
            width: flick.width - 28
            spacing: 8

            // Header: product name and the tracker's status.
            RowLayout {
                Layout.fillWidth: true
                spacing: 8
                Text {
                    text: "Kelvora"
                    color: theme.text
                    font.family: theme.family
                    font.pixelSize: 19
                    font.weight: Font.Bold
                }
                Item { Layout.fillWidth: true }
                Rectangle {
                    id: statusPill
                    objectName: "statusPill"
                    readonly property color tint: root.statusColor(root.status)
                    implicitWidth: pillRow.implicitWidth + 22
                    implicitHeight: 28
                    radius: 14
                    color: root.alpha(tint, 0.14)
                    border.width: 1
                    border.color: root.alpha(tint, 0.45)
                    Row {
                        id: pillRow
                        anchors.centerIn: parent
                        spacing: 7
                        Rectangle {
                            id: statusDot
                            objectName: "statusDot"
                            width: 9; height: 9; radius: 4.5
                            anchors.verticalCenter: parent.verticalCenter
                            color: statusPill.tint
                            SequentialAnimation on opacity {
                                running: root.status === "searching" || root.status === "reacquiring"
                                loops: Animation.Infinite
                                onRunningChanged: if (!running) statusDot.opacity = 1
                                NumberAnimation { to: 0.35; duration: 500; easing.type: Easing.InOutSine }
                                NumberAnimation { to: 1.0; duration: 500; easing.type: Easing.InOutSine }
                            }
                        }
                        Text {
                            id: statusText
                            objectName: "statusText"
                            text: root.status
                            color: statusPill.tint
                            font.family: theme.family
                            font.pixelSize: 13
                            font.weight: Font.DemiBold
                            font.capitalization: Font.Capitalize
                        }
                    }
                }
            }

            // The four numbers that leave the program.
            GridLayout {
                Layout.fillWidth: true
                columns: 2
                rowSpacing: 8
                columnSpacing: 8
                Readout {
                    objectName: "posReadout"
                    caption: "Position"
                    value: root.signed(root.pos, 2)
                    tint: theme.accent
                    centred: true
                    fraction: root.pos / root.clampRange
                    valueName: "posValue"
                }
                Readout {
                    objectName: "moveReadout"
                    caption: "Move"
                    value: root.signed(root.move, 2)
                    tint: theme.move
                    centred: true
                    fraction: root.move / root.clampRange
                    valueName: "moveValue"
                }
                Readout {
                    objectName: "speedReadout"
                    caption: "Speed"
                    value: root.num(root.speed, 2)
                    unit: "u/s"
                    tint: theme.speed
                    fraction: root.speed / root.speedScale
                    valueName: "speedValue"
                }
                Readout {
                    objectName: "rateReadout"
                    caption: "Rate"
                    value: root.num(root.rate, 2)
                    unit: "\u00d7"
                    tint: theme.rate
                    fraction: (root.rate - root.rateMin) / (root.rateMax - root.rateMin)
                    valueName: "rateValue"
                }
            }

            // Motion trace: position and move over the last few seconds.
            Card {
                Layout.fillWidth: true
                Layout.preferredHeight: 108
                RowLayout {
                    id: traceHeader
                    anchors { left: parent.left; right: parent.right; top: parent.top
                              leftMargin: 12; rightMargin: 12; topMargin: 10 }
                    Caption { text: "Motion \u00b7 last " + root.traceSeconds + " s" }
                    Item { Layout.fillWidth: true }
                    Repeater {
                        model: [ { name: "position", tint: theme.accent },
                                 { name: "move", tint: theme.move } ]
                        Row {
                            spacing: 5
                            Rectangle {
                                width: 10; height: 3; radius: 1.5
                                color: modelData.tint
                                anchors.verticalCenter: parent.verticalCenter
                            }
                            Text {
                                text: modelData.name
                                color: theme.muted
                                font.family: theme.family
                                font.pixelSize: 11
                            }
                        }
                    }
                }
                Canvas {
                    id: trace
                    objectName: "trace"
                    anchors { left: parent.left; right: parent.right; bottom: parent.bottom
                              top: traceHeader.bottom
                              leftMargin: 8; rightMargin: 8; bottomMargin: 8; topMargin: 6 }
                    property var times: []
                    property var positions: []
                    property var moves: []
                    property int sampleCount: 0

                    function push(p, m) {
                        const now = Date.now() / 1000
                        times.push(now)
                        positions.push(isFinite(p) ? p : 0)
                        moves.push(isFinite(m) ? m : 0)
                        const oldest = now - root.traceSeconds - 0.5
                        let drop = 0
                        while (drop < times.length && times[drop] < oldest) ++drop
                        if (drop > 0) {
                            times.splice(0, drop)
                            positions.splice(0, drop)
                            moves.splice(0, drop)
                        }
                        sampleCount = times.length
                        requestPaint()
                    }

                    onPaint: {
                        const ctx = getContext("2d")
                        const w = width, h = height
                        ctx.reset()
                        const mid = h / 2
                        const scale = (h / 2 - 4) / root.clampRange
                        const yOf = v => mid - Math.max(-root.clampRange, Math.min(root.clampRange, v)) * scale

                        // grid: zero line, +-0.75 and +-1.5, one tick per second
                        ctx.lineWidth = 1
                        ctx.strokeStyle = "#20262e"
                        for (const g of [-1.5, -0.75, 0.75, 1.5]) {
                            ctx.beginPath()
                            ctx.moveTo(0, Math.round(yOf(g)) + 0.5)
                            ctx.lineTo(w, Math.round(yOf(g)) + 0.5)
                            ctx.stroke()
                        }
                        for (let s = 1; s < root.traceSeconds; ++s) {
                            const x = Math.round(w - s * w / root.traceSeconds) + 0.5
                            ctx.beginPath()
                            ctx.moveTo(x, 0)
                            ctx.lineTo(x, h)
                            ctx.stroke()
                        }
                        ctx.strokeStyle = "#39414c"
                        ctx.beginPath()
                        ctx.moveTo(0, Math.round(mid) + 0.5)
                        ctx.lineTo(w, Math.round(mid) + 0.5)
                        ctx.stroke()

                        const n = times.length
                        if (n < 2) return
                        const tEnd = times[n - 1]
                        const xOf = t => w - (tEnd - t) / root.traceSeconds * w

                        // soft fill under the position line
                        ctx.beginPath()
                        ctx.moveTo(xOf(times[0]), mid)
                        for (let i = 0; i < n; ++i) ctx.lineTo(xOf(times[i]), yOf(positions[i]))
                        ctx.lineTo(xOf(times[n - 1]), mid)
                        ctx.closePath()
                        ctx.fillStyle = Qt.rgba(0.30, 0.79, 0.94, 0.10)
                        ctx.fill()

                        const line = (values, colour, widthPx) => {
                            ctx.beginPath()
                            ctx.lineWidth = widthPx
                            ctx.lineJoin = "round"
                            ctx.strokeStyle = colour
                            ctx.moveTo(xOf(times[0]), yOf(values[0]))
                            for (let i = 1; i < n; ++i) ctx.lineTo(xOf(times[i]), yOf(values[i]))
                            ctx.stroke()
                        }
                        line(moves, theme.move, 1.5)
                        line(positions, theme.accent, 2)
                    }

                    Text {
                        anchors.centerIn: parent
                        visible: !root.receiving
                        text: "waiting for frames\u2026"
                        color: theme.faint
                        font.family: theme.family
                        font.pixelSize: 12
                    }
                }
            }

            // Tracker counters and the last completed half-stroke.
            Card {
                Layout.fillWidth: true
                Layout.preferredHeight: strokeBox.y + strokeBox.height + 10
                RowLayout {
                    id: stats
                    anchors { left: parent.left; right: parent.right; top: parent.top
                              leftMargin: 12; rightMargin: 12; topMargin: 10 }
                    spacing: 8
                    Stat {
                        caption: "Half-strokes"
                        value: root.cycles
                        valueName: "cyclesValue"
                    }
                    Stat {
                        caption: "Lost frames"
                        value: root.lost
                        valueColor: root.lost > 0 ? theme.warn : theme.text
                        valueName: "lostValue"
                    }
                    Stat {
                        caption: "Marker"
                        value: root.markerVisible ? "in view" : "not seen"
                        valueColor: root.markerVisible ? theme.good : theme.muted
                        valueName: "visibleValue"
                    }
                }
                Rectangle {
                    id: strokeBox
                    anchors { left: parent.left; right: parent.right; top: stats.bottom
                              leftMargin: 8; rightMargin: 8; topMargin: 8 }
                    height: 28
                    radius: 7
                    color: theme.base
                    Rectangle {
                        id: flashLayer
                        anchors.fill: parent
                        radius: parent.radius
                        color: theme.accent
                        opacity: 0
                    }
                    // A new half-stroke lights the row up briefly.
                    NumberAnimation {
                        id: strokeFlash
                        target: flashLayer
                        property: "opacity"
                        from: 0.28; to: 0
                        duration: 700
                        easing.type: Easing.OutQuad
                    }
                    Row {
                        anchors { left: parent.left; leftMargin: 10; verticalCenter: parent.verticalCenter }
                        spacing: 8
                        Caption { text: "Last stroke"; font.pixelSize: 10; anchors.baseline: cycleText.baseline }
                        Text {
                            id: cycleText
                            objectName: "cycleText"
                            text: root.lastCycleText !== "" ? root.lastCycleText : "\u2013"
                            color: root.lastCycleText !== "" ? theme.text : theme.faint
                            font.family: theme.family
                            font.pixelSize: 13
                            anchors.verticalCenter: parent.verticalCenter
                        }
                    }
                }
            }

            // Camera: device choice and what the video area shows.
            Card {
                Layout.fillWidth: true
                Layout.preferredHeight: cameraCol.implicitHeight + 22
                ColumnLayout {
                    id: cameraCol
                    anchors { left: parent.left; right: parent.right; top: parent.top; margins: 12 }
                    spacing: 8
                    Caption { text: "Camera" }
                    ComboBox {
                        id: camCombo
                        objectName: "camCombo"
                        Layout.fillWidth: true
                        implicitHeight: 34
                        hoverEnabled: true
                        font.family: theme.family
                        font.pixelSize: 13
                        model: typeof CameraList !== "undefined" ? CameraList : []
                        currentIndex: typeof CameraIndex !== "undefined" ? CameraIndex : 0
                        onActivated: index => Backend.selectCamera(index)

                        contentItem: Text {
                            leftPadding: 10
                            rightPadding: camCombo.indicator.width + 10
                            text: camCombo.displayText
                            font: camCombo.font
                            color: theme.text
                            verticalAlignment: Text.AlignVCenter
                            elide: Text.ElideRight
                        }
                        indicator: Canvas {
                            x: camCombo.width - width - 10
                            y: (camCombo.height - height) / 2
                            width: 10; height: 6
                            onPaint: {
                                const ctx = getContext("2d")
                                ctx.reset()
                                ctx.strokeStyle = theme.muted
                                ctx.lineWidth = 1.6
                                ctx.beginPath()
                                ctx.moveTo(1, 1); ctx.lineTo(5, 5); ctx.lineTo(9, 1)
                                ctx.stroke()
                            }
                        }
                        background: Rectangle {
                            radius: 8
                            color: theme.base
                            border.width: 1
                            border.color: camCombo.hovered || camCombo.popup.visible ? theme.accent : theme.line
                        }
                        delegate: ItemDelegate {
                            id: camItem
                            required property var modelData
                            required property int index
                            objectName: "camItem" + index
                            width: camCombo.width
                            height: 32
                            hoverEnabled: true
                            contentItem: Text {
                                text: modelData
                                font: camCombo.font
                                color: index === camCombo.currentIndex ? theme.accent : theme.text
                                verticalAlignment: Text.AlignVCenter
                                elide: Text.ElideRight
                            }
                            background: Rectangle {
                                color: camItem.highlighted || camItem.hovered ? root.alpha(theme.accent, 0.16) : "transparent"
                                radius: 6
                            }
                            highlighted: camCombo.highlightedIndex === index
                        }
                        popup: Popup {
                            y: camCombo.height + 4
                            width: camCombo.width
                            implicitHeight: contentItem.implicitHeight + 8
                            padding: 4
                            contentItem: ListView {
                                clip: true
                                implicitHeight: contentHeight
                                model: camCombo.popup.visible ? camCombo.delegateModel : null
                                currentIndex: camCombo.highlightedIndex
                            }
                            background: Rectangle {
                                radius: 8
                                color: theme.card
                                border.color: theme.line
                            }
                        }
                    }
                    RowLayout {
                        Layout.fillWidth: true
                        Layout.topMargin: 2
                        spacing: 16
                        PanelSwitch {
                            id: cameraSwitch
                            objectName: "cameraSwitch"
                            Layout.fillWidth: true
                            text: "Camera image"
                            checked: false
                            onToggled: Backend.toggleCamera(checked)
                        }
                        PanelSwitch {
                            id: perfSwitch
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
                Layout.preferredHeight: signalCol.implicitHeight + 22
                ColumnLayout {
                    id: signalCol
                    anchors { left: parent.left; right: parent.right; top: parent.top; margins: 12 }
                    spacing: 6
                    RowLayout {
                        Layout.fillWidth: true
                        Caption { text: "Gain" }
                        Item { Layout.fillWidth: true }
                        Text {
                            objectName: "gainValue"
                            text: gainSlider.value.toFixed(2) + "\u00d7"
                            color: theme.accent
                            font.family: theme.family
                            font.pixelSize: 13
                            font.weight: Font.DemiBold
                        }
                    }
                    Slider {
                        id: gainSlider
                        objectName: "gainSlider"
                        Layout.fillWidth: true
                        from: 0
                        to: 5
                        stepSize: 0.01
                        value: 5.0
                        hoverEnabled: true
                        padding: 0
                        implicitHeight: 24
                        onMoved: Backend.setGain(value)
                        background: Rectangle {
                            x: gainSlider.leftPadding
                            y: gainSlider.topPadding + (gainSlider.availableHeight - height) / 2
                            width: gainSlider.availableWidth
                            height: 8
                            radius: 4
                            color: gainSlider.hovered ? "#2a3038" : theme.groove
                            Rectangle {
                                width: gainSlider.visualPosition * parent.width
                                height: parent.height
                                radius: 4
                                color: root.alpha(theme.accent, gainSlider.hovered ? 0.7 : 0.55)
                            }
                        }
                        handle: Rectangle {
                            x: gainSlider.leftPadding + gainSlider.visualPosition * (gainSlider.availableWidth - width)
                            y: gainSlider.topPadding + (gainSlider.availableHeight - height) / 2
                            width: 18; height: 18; radius: 9
                            color: gainSlider.pressed || gainSlider.hovered ? Qt.lighter(theme.accent, 1.18) : theme.accent
                            border.width: 2
                            border.color: "#0f1318"
                        }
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

            // Video playback (acts once the worker plays a video file).
            Card {
                Layout.fillWidth: true
                Layout.preferredHeight: videoCol.implicitHeight + 22
                ColumnLayout {
                    id: videoCol
                    anchors { left: parent.left; right: parent.right; top: parent.top; margins: 12 }
                    spacing: 8
                    RowLayout {
                        Layout.fillWidth: true
                        spacing: 8
                        Caption { text: "Video"; Layout.rightMargin: 4 }
                        PanelButton {
                            objectName: "seekBackButton"
                            Layout.fillWidth: true
                            text: "\u00ab 5 s"
                            onClicked: Backend.seek(-5.0)
                        }
                        PanelButton {
                            id: playButton
                            objectName: "playButton"
                            Layout.fillWidth: true
                            Layout.preferredWidth: 140
                            checkable: true
                            text: checked ? "Pause" : "Play"
                            onToggled: Backend.togglePlay(checked)
                            contentItem: Item {
                                implicitWidth: children[0].implicitWidth
                                implicitHeight: children[0].implicitHeight
                                Row {
                                    anchors.centerIn: parent
                                    spacing: 8
                                    Item {
                                        width: 12; height: 12
                                        anchors.verticalCenter: parent.verticalCenter
                                        Canvas {
                                            anchors.fill: parent
                                            visible: !playButton.checked
                                            onPaint: {
                                                const ctx = getContext("2d")
                                                ctx.reset()
                                                ctx.fillStyle = theme.text
                                                ctx.beginPath()
                                                ctx.moveTo(1, 0); ctx.lineTo(11, 6); ctx.lineTo(1, 12)
                                                ctx.closePath()
                                                ctx.fill()
                                            }
                                        }
                                        Row {
                                            visible: playButton.checked
                                            anchors.centerIn: parent
                                            spacing: 3
                                            Rectangle { width: 3.5; height: 12; radius: 1; color: theme.text }
                                            Rectangle { width: 3.5; height: 12; radius: 1; color: theme.text }
                                        }
                                    }
                                    Text {
                                        text: playButton.text
                                        font: playButton.font
                                        color: theme.text
                                        anchors.verticalCenter: parent.verticalCenter
                                    }
                                }
                            }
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
}

// Position and move over the last few seconds: people read motion faster from a line than
// from numbers. Samples are placed by their arrival time, so a pause in telemetry shows.
import QtQuick
import QtQuick.Layouts

Card {
    id: trace

    property real seconds: 6
    property real range: 1.5  // the clamp of position and move
    readonly property int sampleCount: _count

    property var _times: []
    property var _positions: []
    property var _moves: []
    property int _count: 0

    function push(p, m) {
        const now = Date.now() / 1000
        _times.push(now)
        _positions.push(isFinite(p) ? p : 0)
        _moves.push(isFinite(m) ? m : 0)
        const oldest = now - seconds - 0.5
        let drop = 0
        while (drop < _times.length && _times[drop] < oldest) ++drop
        if (drop > 0) {
            _times.splice(0, drop)
            _positions.splice(0, drop)
            _moves.splice(0, drop)
        }
        _count = _times.length
        canvas.requestPaint()
    }

    RowLayout {
        id: header
        anchors { left: parent.left; right: parent.right; top: parent.top
                  leftMargin: 12; rightMargin: 12; topMargin: 10 }
        Caption { text: "Motion \u00b7 last " + trace.seconds + " s" }
        Item { Layout.fillWidth: true }
        Repeater {
            model: [{ name: "position", tint: Theme.position }, { name: "move", tint: Theme.move }]
            Row {
                id: legendEntry
                required property var modelData
                spacing: 5
                Rectangle {
                    width: 10
                    height: 3
                    radius: 1.5
                    color: legendEntry.modelData.tint
                    anchors.verticalCenter: parent.verticalCenter
                }
                Text {
                    text: legendEntry.modelData.name
                    color: Theme.muted
                    font.family: Theme.family
                    font.pixelSize: 11
                }
            }
        }
    }

    Canvas {
        id: canvas
        objectName: "traceCanvas"
        anchors { left: parent.left; right: parent.right; bottom: parent.bottom; top: header.bottom
                  leftMargin: 8; rightMargin: 8; bottomMargin: 8; topMargin: 6 }

        onPaint: {
            const ctx = getContext("2d")
            const w = width, h = height
            ctx.reset()
            const mid = h / 2
            const scale = (h / 2 - 4) / trace.range
            const yOf = v => mid - Math.max(-trace.range, Math.min(trace.range, v)) * scale

            // grid: half and full range, one line per second, then the zero line
            ctx.lineWidth = 1
            ctx.strokeStyle = "#20262e"
            for (const g of [-1, -0.5, 0.5, 1]) {
                const y = Math.round(yOf(g * trace.range)) + 0.5
                ctx.beginPath()
                ctx.moveTo(0, y)
                ctx.lineTo(w, y)
                ctx.stroke()
            }
            for (let s = 1; s < trace.seconds; ++s) {
                const x = Math.round(w - s * w / trace.seconds) + 0.5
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

            const times = trace._times
            const n = times.length
            if (n < 2) return
            const tEnd = times[n - 1]
            const xOf = t => w - (tEnd - t) / trace.seconds * w

            // a soft fill between the position line and zero
            ctx.beginPath()
            ctx.moveTo(xOf(times[0]), mid)
            for (let i = 0; i < n; ++i) ctx.lineTo(xOf(times[i]), yOf(trace._positions[i]))
            ctx.lineTo(xOf(times[n - 1]), mid)
            ctx.closePath()
            ctx.fillStyle = Theme.alpha(Theme.position, 0.10)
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
            line(trace._moves, Theme.move, 1.5)
            line(trace._positions, Theme.position, 2)
        }

        Text {
            anchors.centerIn: parent
            visible: trace.sampleCount === 0
            text: "waiting for frames\u2026"
            color: Theme.faint
            font.family: Theme.family
            font.pixelSize: 12
        }
    }
}

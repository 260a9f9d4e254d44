// Colours and type of the panel: the application's dark theme, with one tint per signal.
pragma Singleton
import QtQuick

QtObject {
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
    readonly property color position: accent
    readonly property color move: "#c77dff"
    readonly property color speed: "#5eead4"
    readonly property color rate: "#f9a8d4"
    readonly property color good: "#3ddc84"
    readonly property color warn: "#f6b73c"
    readonly property color bad: "#ef5b5b"
    readonly property color idle: "#7d8794"
    readonly property string family: "Inter"

    function alpha(c, a) { return Qt.rgba(c.r, c.g, c.b, a) }

    // The tracker's status word as a colour.
    function statusColor(s) {
        switch (s) {
        case "tracking": return good
        case "searching": return warn
        case "reacquiring": return bad
        default: return idle
        }
    }

    // Numbers for people: fixed decimals whatever the locale, a real minus sign, and a dash
    // for a value that is not a number.
    function fixed(v, digits) {
        return isFinite(v) ? Number(v).toFixed(digits) : "\u2013"
    }
    function signed(v, digits) {
        if (!isFinite(v)) return "\u2013"
        return (v >= 0 ? "+" : "\u2212") + Math.abs(v).toFixed(digits)
    }
}

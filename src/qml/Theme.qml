pragma Singleton
import QtQuick

// The palette, fonts, sizes and animation times of every QML screen. The
// two-valued colours follow the theme service ("ThemeMgr"); without one the
// dark theme applies.
QtObject {
    // The service goes before the engine when the program ends.
    readonly property bool isDark: typeof ThemeMgr === "undefined" || !ThemeMgr ? true : ThemeMgr.isDark

    // Backgrounds
    readonly property color bgDeep: isDark ? "#121212" : "#f0f0f0"
    readonly property color bgBase: isDark ? "#1e1e1e" : "#ffffff"
    readonly property color bgPanel: isDark ? "#252526" : "#f3f3f3"
    readonly property color bgSurface: isDark ? "#2d2d30" : "#e8e8e8"
    readonly property color bgControl: isDark ? "#3e3e42" : "#d4d4d4"
    readonly property color bgHover: isDark ? "#4e4e52" : "#c0c0c0"
    readonly property color bgSelected: isDark ? "#094771" : "#cce4f7"
    readonly property color selectionBg: isDark ? "#007acc" : "#cce5f7"
    readonly property color selectionText: isDark ? "#ffffff" : "#1e1e1e"

    // Accent
    readonly property color accent: "#007acc"
    readonly property color accentHover: "#0097fb"
    readonly property color accentPress: "#005f9e"
    readonly property color accentMuted: isDark ? "#094771" : "#dce9f8"

    // Text
    readonly property color textPrimary: isDark ? "#e0e0e0" : "#1e1e1e"
    readonly property color textSecondary: isDark ? "#cccccc" : "#333333"
    readonly property color textMuted: isDark ? "#888888" : "#6e6e6e"
    readonly property color textDisabled: isDark ? "#555555" : "#999999"
    readonly property color textWhite: isDark ? "#ffffff" : "#1e1e1e"

    // Borders
    readonly property color border: isDark ? "#3c3c3c" : "#d0d0d0"
    readonly property color borderFocus: "#007acc"
    readonly property color borderLight: isDark ? "#555555" : "#bbbbbb"

    // Status
    readonly property color success: "#2e8b57"
    readonly property color successLight: "#28a745"
    readonly property color danger: "#d32f2f"
    readonly property color dangerLight: "#e74c3c"
    readonly property color warning: "#f0a500"

    // Syntax highlighting
    readonly property color syntaxKeyword: isDark ? "#569cd6" : "#0000ff"
    readonly property color syntaxFunction: isDark ? "#dcdcaa" : "#795e26"
    readonly property color syntaxNumber: isDark ? "#b5cea8" : "#098658"
    readonly property color syntaxString: isDark ? "#ce9178" : "#a31515"
    readonly property color syntaxVar: isDark ? "#9cdcfe" : "#001080"
    readonly property color syntaxComment: isDark ? "#6a9955" : "#008000"

    // Typography (pixel sizes)
    readonly property string fontFamily: "Segoe UI"
    readonly property string fontMono: "Consolas"
    readonly property int fontSizeXs: 10
    readonly property int fontSizeSm: 11
    readonly property int fontSizeBase: 12
    readonly property int fontSizeMd: 13
    readonly property int fontSizeLg: 15
    readonly property int fontSizeXl: 18
    readonly property int fontSizeHero: 32

    // Spacing and layout (pixels)
    readonly property int spacing: 8
    readonly property int spacingMd: 12
    readonly property int spacingLg: 20
    readonly property int radius: 4
    readonly property int radiusMd: 6
    readonly property int radiusLg: 8
    readonly property int radiusXl: 12

    // Shadows
    readonly property real shadowRadius: 12
    readonly property color shadowColor: isDark ? "#80000000" : "#40000000"

    // Animation (milliseconds)
    readonly property int animFast: 120
    readonly property int animNormal: 200
    readonly property int animSlow: 350
}

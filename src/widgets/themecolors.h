#pragma once

#include <QString>

// The colour vocabulary of the widgets. A ThemeColorPair holds the dark and
// the light value of one colour; it turns into the value of the active theme
// wherever a QString is expected, so a pair can fill a style-sheet template
// through QString::arg directly.
struct ThemeColorPair
{
    const char* dark;
    const char* light;

    operator QString() const;
};

// The process-wide dark flag (true at start). Only ThemeManager writes it.
void setDarkThemeActive(bool dark);
bool isDarkThemeActive();

// The member of `pair` that belongs to the active theme.
QString themeColor(const ThemeColorPair& pair);

// Backgrounds
inline constexpr ThemeColorPair bgDeep{"#121212", "#f0f0f0"};
inline constexpr ThemeColorPair bgBase{"#1e1e1e", "#ffffff"};
inline constexpr ThemeColorPair bgPanel{"#252526", "#f3f3f3"};
inline constexpr ThemeColorPair bgSurface{"#2d2d30", "#e8e8e8"};
inline constexpr ThemeColorPair bgControl{"#3e3e42", "#d4d4d4"};
inline constexpr ThemeColorPair bgHover{"#4e4e52", "#c0c0c0"};
// Selection
inline constexpr ThemeColorPair selectionBg{"#007acc", "#cce5f7"};
inline constexpr ThemeColorPair selectionText{"#ffffff", "#1e1e1e"};
// Accent
inline constexpr ThemeColorPair accentMuted{"#094771", "#dce9f8"};
// Text
inline constexpr ThemeColorPair textPrimary{"#e0e0e0", "#1e1e1e"};
inline constexpr ThemeColorPair textSecondary{"#cccccc", "#333333"};
inline constexpr ThemeColorPair textMuted{"#888888", "#6e6e6e"};
inline constexpr ThemeColorPair textDisabled{"#555555", "#999999"};
// "White" text on dark backgrounds; dark text in the light theme.
inline constexpr ThemeColorPair textWhite{"#ffffff", "#1e1e1e"};
// Borders
inline constexpr ThemeColorPair border{"#3c3c3c", "#d0d0d0"};
inline constexpr ThemeColorPair borderLight{"#555555", "#bbbbbb"};
// Text of foreign-key rows in the diagram's table boxes.
inline constexpr ThemeColorPair foreignKeyMark{"#edd060", "#c99700"};
// The diagram's relation lines: clear of the page and of the boxes in
// both themes.
inline constexpr ThemeColorPair diagramEdge{"#569cd6", "#2f6fb0"};
// SQL highlighting, on the editor's background (bgBase): each colour reads
// at a contrast of at least 4.5:1 in its theme.
inline constexpr ThemeColorPair syntaxKeyword{"#569cd6", "#0000ff"};
inline constexpr ThemeColorPair syntaxFunction{"#dcdcaa", "#795e26"};
inline constexpr ThemeColorPair syntaxNumber{"#b5cea8", "#098658"};
inline constexpr ThemeColorPair syntaxString{"#ce9178", "#a31515"};
inline constexpr ThemeColorPair syntaxVar{"#9cdcfe", "#001080"};
inline constexpr ThemeColorPair syntaxComment{"#6a9955", "#008000"};

// Single colours, the same in both themes.
inline constexpr char accent[] = "#007acc";
// Text on an accent background: white in both themes (the light theme's
// dark text does not read on the accent).
inline constexpr char textOnAccent[] = "#ffffff";
inline constexpr char accentHover[] = "#0097fb";
inline constexpr char accentPress[] = "#005f9e";
inline constexpr char borderFocus[] = "#007acc";
inline constexpr char success[] = "#2e8b57";
inline constexpr char successLight[] = "#28a745";
inline constexpr char danger[] = "#d32f2f";
inline constexpr char dangerLight[] = "#e74c3c";
inline constexpr char warning[] = "#f0a500";
inline constexpr char runAccent[] = "#4CAF50";
inline constexpr char explainAccent[] = "#00bcd4";


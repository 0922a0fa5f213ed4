/*
 * Holds the dark-or-light choice in one static instance, keeps it in the theme settings scope, and
 * turns the active theme into the application palette and a style sheet built from the theme
 * colours. setIsDark and toggle change the flag, save it and emit themeChanged, which
 * connectThemeChanged callbacks, followers and carrier windows react to. applyTheme gives the
 * sheet to every registered carrier window at once. The application-wide copy it may leave marked
 * stale, and the event filter it installs on the application replaces that copy when a parentless
 * window outside the carriers is first shown.
 */
#include "widgets/thememanager.h"

#include "widgets/themefollower.h"

#include "core/appsettings.h"
#include "widgets/themecolors.h"

#include <QApplication>
#include <QColor>
#include <QEvent>
#include <QPalette>
#include <QWidget>

#include <algorithm>

namespace {

// Placeholders %1..%19 are filled in ascending order by applyTheme().
const char* const kApplicationStyleSheet =
    "QMainWindow { background-color: %1; } "
    "QDialog { background-color: %2; color: %3; } "
    "QSplitter::handle { background-color: %4; } "
    "QScrollBar:vertical { background: %1; width: 12px; margin: 0px; } "
    "QScrollBar::handle:vertical { background: %4; min-height: 20px; border-radius: 4px; margin: 2px; } "
    "QScrollBar::handle:vertical:hover { background: %5; } "
    "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0px; } "
    "QScrollBar:horizontal { background: %1; height: 12px; margin: 0px; } "
    "QScrollBar::handle:horizontal { background: %4; min-width: 20px; border-radius: 4px; margin: 2px; } "
    "QScrollBar::add-line:horizontal, QScrollBar::sub-line:horizontal { width: 0px; } "
    "QToolTip { color: %6; background-color: %7; border: 1px solid %8; } "
    "QHeaderView::section { background-color: %9; color: %10; border: 1px solid %4; padding: 4px; } "
    "QMenu { background-color: %2; color: %3; border: 1px solid %4; } "
    "QMenu::item:selected { background-color: %11; color: %18; } "
    "QMenu::item:disabled { color: %19; } "
    "QMessageBox { background-color: %2; } "
    "QMessageBox QLabel { color: %3; } "
    "QMessageBox QPushButton { background-color: %12; color: %3; border: 1px solid %5; padding: 4px 12px; min-width: 60px; } "
    "QMessageBox QPushButton:hover { background-color: %13; } "
    "QStatusBar { background-color: %1; color: %14; border-top: 1px solid %4; } "
    "QStatusBar::item { border: none; } "
    "QComboBox { background-color: %12; color: %3; border: 1px solid %5; padding: 1px 0px 1px 3px; } "
    "QComboBox::drop-down { border: 0px; } "
    "QComboBox::down-arrow { image: url(:/icons/down_arrow.png); width: 12px; height: 12px; margin-right: 5px; } "
    "QComboBox QAbstractItemView { background-color: %12; color: %3; border: 1px solid %15; selection-background-color: %16; outline: none; } "
    "QComboBox QAbstractItemView::item { min-height: 24px; padding: 2px 10px; } "
    "QComboBox QAbstractItemView::item:selected { background-color: %16; color: %17; } "
    "QComboBox QAbstractItemView::item:hover { background-color: %16; color: %17; } "
    "QLineEdit { background-color: %12; color: %3; border: 1px solid %5; padding: 1px 3px; } "
    "QTextEdit { background-color: %12; color: %3; border: 1px solid %5; padding: 1px 3px; } "
    "QTabWidget::pane { border: 1px solid %4; background-color: %1; } "
    "QTabBar::tab { background-color: %7; color: %10; padding: 4px 12px; border: 1px solid %4; border-bottom: none; min-width: 80px; } "
    "QTabBar::tab:selected { background-color: %1; color: %3; border-bottom: 2px solid %11; } "
    "QTabBar::tab:hover { background-color: %12; } "
    "QTabBar::close-button { image: url(:/icons/close.png); subcontrol-position: right; margin: 2px; } "
    "QTabBar::close-button:hover { background: %5; border-radius: 2px; } "
    "QTableWidget { background-color: %1; alternate-background-color: %2; color: %3; border: 1px solid %4; gridline-color: %4; } "
    "QTableWidget::item { padding: 4px; } "
    "QTableWidget::item:selected { background-color: %11; color: %18; } "
    "QTreeView { background-color: %1; alternate-background-color: %2; color: %3; border: 1px solid %4; } "
    "QTreeView::item { padding: 4px; } "
    "QTreeView::item:selected { background-color: %11; color: %18; } "
    "QGroupBox { background-color: %2; border: 1px solid %4; margin-top: 10px; } "
    "QGroupBox::title { subcontrol-origin: margin; subcontrol-position: top left; padding: 0 3px; background-color: %2; color: %3; } "
    "QPushButton { background-color: %12; color: %3; border: 1px solid %5; padding: 4px 12px; min-width: 60px; border-radius: 4px; } "
    "QPushButton:hover { background-color: %13; } "
    "QPushButton:pressed { background-color: %11; border-color: %11; } "
    "QCheckBox { color: %3; } "
    "QRadioButton { color: %3; } "
    "QMenuBar { background-color: %7; color: %10; } "
    "QMenuBar::item { padding: 4px 10px; background: transparent; } "
    "QMenuBar::item:selected { background: %11; color: %18; } ";

} // namespace

// A function-local static, built on the first call and shared by every caller; the private
// constructor leaves it the only instance.
ThemeManager* ThemeManager::instance()
{
    static ThemeManager manager;
    return &manager;
}

bool ThemeManager::isDark() const
{
    return m_isDark;
}

void ThemeManager::setIsDark(bool value)
{
    // Setting the current value does nothing: no save and no themeChanged, so listeners only hear
    // real switches.
    if (value == m_isDark)
        return;
    m_isDark = value;
    // The flag and the process-wide dark state are updated before the emit, so handlers of
    // themeChanged already see the new theme in isDark.
    setDarkThemeActive(value);
    saveSettings();
    emit themeChanged(value);
}

void ThemeManager::toggle()
{
    setIsDark(!m_isDark);
}

void ThemeManager::loadSettings()
{
    // A missing key reads as true, so a first start is dark. Unlike setIsDark, this neither saves
    // nor emits, even when the stored value differs from the current one.
    m_isDark = AppSettings::themeScope().value(QLatin1String(AppSettings::darkModeKey), true).toBool();
    setDarkThemeActive(m_isDark);
}

void ThemeManager::saveSettings()
{
    AppSettings::themeScope().setValue(QLatin1String(AppSettings::darkModeKey), m_isDark);
}

void ThemeManager::connectThemeChanged(QObject* context, std::function<void()> callback)
{
    // With context as the receiver, Qt drops the connection when context is destroyed; the bool
    // argument is discarded and the callback is moved into the lambda.
    connect(instance(), &ThemeManager::themeChanged, context,
            [callback = std::move(callback)](bool) { callback(); });
}

void ThemeManager::followTheme(QWidget* widget, std::function<void()> restyle)
{
    // The follower is neither stored nor deleted here; its lifetime is whatever ThemeFollower's
    // constructor sets up with widget.
    new ThemeFollower(widget, std::move(restyle));
}

void ThemeManager::applyTheme(QApplication* app)
{
    const QColor highlight(QStringLiteral("#007acc"));

    // A default-constructed palette, so roles not set below keep Qt's defaults.
    QPalette palette;
    palette.setColor(QPalette::Window, QColor(themeColor(bgPanel)));
    palette.setColor(QPalette::WindowText, QColor(themeColor(textPrimary)));
    palette.setColor(QPalette::Base, QColor(themeColor(bgBase)));
    palette.setColor(QPalette::AlternateBase, QColor(themeColor(bgPanel)));
    palette.setColor(QPalette::ToolTipBase, QColor(themeColor(bgSurface)));
    palette.setColor(QPalette::ToolTipText, QColor(themeColor(textPrimary)));
    palette.setColor(QPalette::Text, QColor(themeColor(textPrimary)));
    palette.setColor(QPalette::Button, QColor(themeColor(bgPanel)));
    palette.setColor(QPalette::ButtonText, QColor(themeColor(textPrimary)));
    palette.setColor(QPalette::BrightText, Qt::red);
    palette.setColor(QPalette::Link, highlight);
    palette.setColor(QPalette::Highlight, highlight);
    // textOnAccent is used as is, not looked up through themeColor, as is accent in the sheet
    // below.
    palette.setColor(QPalette::HighlightedText, QColor(textOnAccent));
    // Disabled text roles are a fixed dark grey in both themes.
    palette.setColor(QPalette::Disabled, QPalette::Text, Qt::darkGray);
    palette.setColor(QPalette::Disabled, QPalette::ButtonText, Qt::darkGray);
    palette.setColor(QPalette::Disabled, QPalette::WindowText, Qt::darkGray);
    QApplication::setPalette(palette);

    // The nineteen arguments fill %1..%19 in order, so their order must match the placeholder
    // numbers: the 4th, border, goes to every %4 (splitter and scroll-bar handles, most borders),
    // and borderLight is passed twice, as %5 and %8.
    const QString sheet = QString::fromLatin1(kApplicationStyleSheet)
        .arg(themeColor(bgBase), themeColor(bgPanel), themeColor(textPrimary),
             themeColor(border), themeColor(borderLight), themeColor(textWhite),
             themeColor(bgSurface), themeColor(borderLight), themeColor(bgSurface),
             themeColor(textMuted), QString::fromLatin1(accent), themeColor(bgControl),
             themeColor(bgHover), themeColor(textMuted), themeColor(bgHover),
             themeColor(selectionBg), themeColor(selectionText), QString::fromLatin1(textOnAccent),
             themeColor(textDisabled));
    // Stored before the carriers are served, because giveSheet reads m_sheet.
    m_sheet = sheet;
    for (const Carrier& carrier : std::as_const(m_carriers))
        giveSheet(carrier);
    // m_app is compared before it is updated, so the first call for an application always writes
    // its sheet. Later switches write it now only if it is empty or a non-carrier window is
    // already visible; otherwise it is only marked stale when it differs, and eventFilter catches
    // up.
    if (m_app != app || app->styleSheet().isEmpty() || otherWindowShown()) {
        // Identical text is not set again.
        if (app->styleSheet() != sheet)
            app->setStyleSheet(sheet);
        m_applicationSheetStale = false;
    } else {
        m_applicationSheetStale = app->styleSheet() != sheet;
    }
    // The filter is installed once per application object, not on every switch.
    if (m_app != app) {
        m_app = app;
        app->installEventFilter(this);
    }
}

void ThemeManager::carryApplicationSheet(QWidget* window, std::function<QString()> ownRules)
{
    ThemeManager* manager = instance();
    // Entries whose window has been destroyed read as null and are dropped first, so the list does
    // not grow with dead windows.
    manager->m_carriers.removeIf([](const Carrier& carrier) { return carrier.window.isNull(); });
    manager->m_carriers.append(Carrier{window, std::move(ownRules)});
    // The new window gets its sheet at once. Before applyTheme has run, m_sheet is empty: with own
    // rules it receives just those, and without them it is left untouched.
    manager->giveSheet(manager->m_carriers.constLast());
    // Its own rules follow the theme even where nothing applies the
    // application's; where applyTheme runs first, the sheet it gave is
    // the same and is kept.
    connect(manager, &ThemeManager::themeChanged, window, [manager, window] {
        // The captured window is matched against each entry, so every entry registered for it is
        // served in turn.
        for (const Carrier& carrier : std::as_const(manager->m_carriers)) {
            if (carrier.window == window)
                manager->giveSheet(carrier);
        }
    });
}

void ThemeManager::giveSheet(const Carrier& carrier) const
{
    // Null once the window has been destroyed.
    if (!carrier.window)
        return;
    // Own rules come after the shared ones, so at equal specificity the window's own rules win.
    const QString sheet = carrier.ownRules ? m_sheet + carrier.ownRules() : m_sheet;
    // An empty result is never set, which keeps a window's sheet when there is nothing to give,
    // and identical text is not set again.
    if (!sheet.isEmpty() && carrier.window->styleSheet() != sheet)
        carrier.window->setStyleSheet(sheet);
}

bool ThemeManager::isCarrier(const QWidget* widget) const
{
    return std::any_of(m_carriers.cbegin(), m_carriers.cend(),
                       [widget](const Carrier& carrier) { return carrier.window == widget; });
}

// Only visible, parentless, non-carrier top-level widgets count; hidden windows and windows with a
// parent widget do not.
bool ThemeManager::otherWindowShown() const
{
    const QWidgetList windows = QApplication::topLevelWidgets();
    return std::any_of(windows.cbegin(), windows.cend(), [this](const QWidget* window) {
        return window->isVisible() && !window->parentWidget() && !isCarrier(window);
    });
}

bool ThemeManager::eventFilter(QObject* watched, QEvent* event)
{
    // A window that is no carrier's child (a box or menu made without a
    // parent) takes its rules from the application's copy: it is brought up
    // to date before the window paints.
    if (event->type() == QEvent::Show && m_applicationSheetStale && m_app && watched->isWidgetType()) {
        // isWidgetType was checked above, so watched is a QWidget.
        const auto* widget = static_cast<QWidget*>(watched);
        // The same test otherWindowShown applies, here to the window about to be shown.
        if (widget->isWindow() && !widget->parentWidget() && !isCarrier(widget)) {
            // The flag is cleared first, so later Show events skip this. The sheet written is
            // m_sheet, the theme active when the window appears.
            m_applicationSheetStale = false;
            m_app->setStyleSheet(m_sheet);
        }
    }
    // The event is never consumed; the window shows as usual.
    return QObject::eventFilter(watched, event);
}

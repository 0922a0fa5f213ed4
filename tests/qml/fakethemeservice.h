#pragma once

#include <QObject>

// Stands in for the theme service as the "ThemeMgr" context property: the
// same property and change signal, nothing stored.
class FakeThemeService : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool isDark READ isDark WRITE setIsDark NOTIFY themeChanged)

public:
    explicit FakeThemeService(bool dark = true, QObject* parent = nullptr);

    bool isDark() const { return m_dark; }
    void setIsDark(bool dark);

    // How often themeChanged was emitted.
    int changeCount() const { return m_changes; }

signals:
    void themeChanged(bool isDark);

private:
    bool m_dark;
    int m_changes = 0;
};

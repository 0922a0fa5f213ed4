/*
 * Flips the fake theme, counting each real change and emitting themeChanged for it; setting an
 * equal value does nothing.
 */
#include "fakethemeservice.h"

FakeThemeService::FakeThemeService(bool dark, QObject* parent)
    : QObject(parent)
    , m_dark(dark)
{
}

void FakeThemeService::setIsDark(bool dark)
{
    if (dark == m_dark)
        return;
    m_dark = dark;
    ++m_changes;
    emit themeChanged(dark);
}

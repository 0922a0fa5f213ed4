/*
 * Keeps statement messages from replacing a timed report on a status bar: m_report holds the timed
 * text while it is shown, and showStatement writes to the bar only when m_report is empty.
 */
#include "mainwindow/statusline.h"

#include <QStatusBar>

StatusLine::StatusLine(QStatusBar* bar, QObject* parent)
    : QObject(parent)
    , m_bar(bar)
{
    // The report's time ran out, or another message took its place.
    connect(bar, &QStatusBar::messageChanged, this, [this](const QString& text) {
        if (text != m_report)
            m_report.clear();
    });
}

void StatusLine::showMessage(const QString& text, int timeout)
{
    m_report.clear();
    m_bar->showMessage(text, timeout);
    if (timeout > 0)
        m_report = text;
}

void StatusLine::showStatement(const QString& text)
{
    if (m_report.isEmpty())
        m_bar->showMessage(text);
}

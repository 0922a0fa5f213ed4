#pragma once

#include <QHash>
#include <QObject>

class QToolButton;
class QWidget;

// Keeps a row of tool buttons inside its bar: when the bar is too narrow
// for every button's text beside its icon (and for the bar's other
// widgets at their own width), the buttons show their icons only, their
// texts staying in their tool tips; once the bar is wide enough again the
// texts come back. Lives as a child of the bar it watches.
class ToolbarTextFit : public QObject
{
    Q_OBJECT

public:
    explicit ToolbarTextFit(QWidget* bar);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void apply();
    int widthWithTexts(QToolButton* button);

    QWidget* m_bar;
    // Each button's width with its text, as measured while it showed it.
    QHash<QToolButton*, int> m_textWidths;
};

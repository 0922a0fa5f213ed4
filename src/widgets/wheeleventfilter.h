#pragma once

#include <QObject>

// Keeps the mouse wheel from changing combo boxes anywhere in the program:
// installed on the application, it swallows wheel events aimed at a combo box
// and leaves them unaccepted, so the widgets around it (a scroll area, say)
// scroll instead.
class WheelEventFilter : public QObject
{
public:
    explicit WheelEventFilter(QObject* parent = nullptr);

    bool eventFilter(QObject* watched, QEvent* event) override;
};

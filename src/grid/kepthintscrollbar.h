#pragma once

#include <QScrollBar>
#include <QSize>

class QAbstractScrollArea;

// A scroll bar that works its size hint out once, until its style, font,
// state, direction or orientation changes. A scroll area asks its bars for
// their hints many times whenever it lays them out (a page that needs a
// bar where the last did not), and under a style sheet each answer costs
// rule lookups and style metrics.
class KeptHintScrollBar : public QScrollBar
{
public:
    explicit KeptHintScrollBar(Qt::Orientation orientation, QWidget* parent = nullptr);

    // Gives `area` bars of this kind in place of its own.
    static void fitTo(QAbstractScrollArea* area);

    QSize sizeHint() const override;

protected:
    bool event(QEvent* event) override;

private:
    mutable QSize m_hint;
    mutable Qt::Orientation m_hintOrientation = Qt::Vertical;
};

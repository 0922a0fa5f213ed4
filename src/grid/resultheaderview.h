#pragma once

#include <QHash>
#include <QHeaderView>
#include <QSize>
#include <QString>

// The horizontal header of the query tab's Results view. Every page asks
// the size of each section twice (the view's header height, the column
// widths) and the style lays its text out each time: a section's size is
// kept per text instead, until the header's font or style changes.
//
// Without sections (an empty view: a new tab's, or after a statement that
// returned no rows) the header keeps the height it last had with them, so
// that the next page moves neither the view's cells nor its scroll bars.
class ResultHeaderView : public QHeaderView
{
    Q_OBJECT

public:
    explicit ResultHeaderView(QWidget* parent = nullptr);

    QSize sizeHint() const override;

protected:
    QSize sectionSizeFromContents(int logicalIndex) const override;
    void changeEvent(QEvent* event) override;
    bool event(QEvent* event) override;

private:
    // Keyed by the section's text; only for sections that name no icon,
    // font or size of their own.
    mutable QHash<QString, QSize> m_sizes;
    // The height of the last hint given with sections; 0 before any.
    mutable int m_heightWithSections = 0;
};

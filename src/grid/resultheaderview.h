#pragma once

#include <QHash>
#include <QHeaderView>
#include <QSize>
#include <QString>

#include <optional>

// The horizontal header of the query tab's Results view. Every page asks
// the size of each section twice (the view's header height, the column
// widths) and the style lays its text out each time: a section's size is
// kept per text instead, until the header's font or style changes, and
// a text of characters that are their own width is sized from their
// advances, without a layout.
//
// The style's least section size (the font's widest character and the
// header's margins, looked up in the font engine on every ask) is worked out
// once too, and kept until the header's font or style changes.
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

    // Works out ahead what sizing a section takes: what the style puts
    // around a text, and the advances of the common characters.
    void prepare();

protected:
    QSize sectionSizeFromContents(int logicalIndex) const override;
    void changeEvent(QEvent* event) override;
    bool event(QEvent* event) override;

private:
    QSize newSectionSize(int logicalIndex, const QString& text) const;
    // The font the style measures a section's text in: the header's, bold.
    // One font, kept: a new one would look its font engine up again.
    const QFont& sectionFont() const;
    // Fixes the least section size at what the style makes of it now.
    void keepMinimumSectionSize() const;
    // What the style makes of a section of `text`.
    QSize styledSectionSize(const QString& text) const;
    // How much wider than its text the style makes a section; -1 when that
    // depends on the text.
    int sectionChrome() const;
    void forgetSizes();

    // Keyed by the section's text; only for sections that name no icon,
    // font or size of their own.
    mutable QHash<QString, QSize> m_sizes;
    mutable std::optional<QFont> m_sectionFont;
    mutable bool m_minimumKept = false;
    mutable bool m_chromeKnown = false;
    mutable bool m_chromeWithIndicator = false;
    mutable int m_chrome = -1;
    mutable int m_plainHeight = 0;
    // The height of the last hint given with sections; 0 before any.
    mutable int m_heightWithSections = 0;
};

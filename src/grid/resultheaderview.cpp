#include "grid/resultheaderview.h"

#include "grid/columnvaluewidth.h"
#include "grid/kepthintscrollbar.h"

#include <QAbstractItemModel>
#include <QEvent>
#include <QFontMetrics>
#include <QFontMetricsF>
#include <QStyle>
#include <QStyleOptionHeader>

#include <algorithm>
#include <cmath>

ResultHeaderView::ResultHeaderView(QWidget* parent)
    : QHeaderView(Qt::Horizontal, parent)
{
    // As the view's own header.
    setSectionsClickable(true);
    setHighlightSections(true);
    // Never shown, but asked for their sizes whenever the view lays its
    // header out.
    KeptHintScrollBar::fitTo(this);
    connect(this, &QHeaderView::sortIndicatorChanged, this, [this] { forgetSizes(); });
}

QSize ResultHeaderView::sizeHint() const
{
    keepMinimumSectionSize();
    const QSize hint = QHeaderView::sizeHint();
    if (count() > 0) {
        m_heightWithSections = hint.height();
        return hint;
    }
    return QSize(hint.width(), std::max(hint.height(), m_heightWithSections));
}

void ResultHeaderView::prepare()
{
    keepMinimumSectionSize();
    if (sectionChrome() >= 0)
        ColumnValueWidth::prepareFont(sectionFont());
}

QSize ResultHeaderView::sectionSizeFromContents(int logicalIndex) const
{
    keepMinimumSectionSize();
    const QAbstractItemModel* source = model();
    if (!source)
        return QHeaderView::sectionSizeFromContents(logicalIndex);
    for (const int role : {Qt::SizeHintRole, Qt::FontRole, Qt::DecorationRole}) {
        if (source->headerData(logicalIndex, orientation(), role).isValid())
            return QHeaderView::sectionSizeFromContents(logicalIndex);
    }
    const QString text = source->headerData(logicalIndex, orientation(), Qt::DisplayRole).toString();
    auto known = m_sizes.constFind(text);
    if (known == m_sizes.constEnd())
        known = m_sizes.insert(text, newSectionSize(logicalIndex, text));
    return known.value();
}

QSize ResultHeaderView::newSectionSize(int logicalIndex, const QString& text) const
{
    // The style sizes a section as the bold font measures its text, plus
    // what it puts around every text alike. A text whose width is the sum
    // of its characters' advances (at least its laid-out width) is sized
    // from those: laying a text out for its size costs far more.
    const QFont& font = sectionFont();
    const int plain = text.isEmpty() ? -1 : ColumnValueWidth::plainTextWidth(font, text);
    if (plain >= 0 && sectionChrome() >= 0) {
        // A laid-out text also takes in its last glyph's overhang.
        const qreal overhang = -QFontMetricsF(font).rightBearing(text.back());
        return QSize(m_chrome + plain + std::max(0, int(std::ceil(overhang))), m_plainHeight);
    }
    return QHeaderView::sectionSizeFromContents(logicalIndex);
}

const QFont& ResultHeaderView::sectionFont() const
{
    if (!m_sectionFont) {
        m_sectionFont = font();
        m_sectionFont->setBold(true);
    }
    return *m_sectionFont;
}

void ResultHeaderView::keepMinimumSectionSize() const
{
    if (m_minimumKept)
        return;
    // Set, it is no longer asked of the style. Not a change of what the
    // header shows: the size is the one the style gives now.
    auto* header = const_cast<ResultHeaderView*>(this);
    header->ensurePolished();
    m_minimumKept = true;
    header->setMinimumSectionSize(-1);
    header->setMinimumSectionSize(QHeaderView::minimumSectionSize());
}

QSize ResultHeaderView::styledSectionSize(const QString& text) const
{
    // As QHeaderView asks the style about a section of its own.
    QStyleOptionHeader option;
    initStyleOption(&option);
    option.fontMetrics = QFontMetrics(sectionFont());
    option.text = text;
    if (isSortIndicatorShown())
        option.sortIndicator = QStyleOptionHeader::SortDown;
    return style()->sizeFromContents(QStyle::CT_HeaderSection, &option, QSize(), this);
}

int ResultHeaderView::sectionChrome() const
{
    // The sort indicator, shown, takes room in every section.
    if (m_chromeKnown && m_chromeWithIndicator == isSortIndicatorShown())
        return m_chrome;
    m_chromeKnown = true;
    m_chromeWithIndicator = isSortIndicatorShown();
    m_chrome = -1;
    ensurePolished();
    // What surrounds a short and a long text alike; it differs when the
    // style measures the text in a font of its own (a style sheet's), and
    // then every section is left to the style.
    const QFontMetrics metrics(sectionFont());
    const QString shortText = QStringLiteral("0");
    const QString longText = QStringLiteral("Wide column_name 0123456789 (MAX)");
    const QSize shortSize = styledSectionSize(shortText);
    const QSize longSize = styledSectionSize(longText);
    const int chrome = shortSize.width() - metrics.size(0, shortText).width();
    if (chrome >= 0 && longSize.width() - metrics.size(0, longText).width() == chrome
        && longSize.height() == shortSize.height()) {
        m_chrome = chrome;
        m_plainHeight = shortSize.height();
    }
    return m_chrome;
}

void ResultHeaderView::forgetSizes()
{
    m_sizes.clear();
    m_sectionFont.reset();
    // Back to the style's own, until asked again.
    if (m_minimumKept) {
        m_minimumKept = false;
        setMinimumSectionSize(-1);
    }
    m_heightWithSections = 0;
    m_chromeKnown = false;
}

void ResultHeaderView::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange)
        forgetSizes();
    QHeaderView::changeEvent(event);
}

bool ResultHeaderView::event(QEvent* event)
{
    // A style sheet reaches the header as a polish.
    if (event->type() == QEvent::Polish)
        forgetSizes();
    return QHeaderView::event(event);
}

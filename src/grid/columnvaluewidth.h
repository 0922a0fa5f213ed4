#pragma once

#include <QList>
#include <QString>
#include <QVariant>

class QFont;
class QTableView;

// How wide a grid column must be to show its values whole.
namespace ColumnValueWidth {

// What the values of one column may ask for at most.
constexpr int defaultCap = 240;

// The widest text a value of `columnType` (a COLUMN_TYPE such as
// "datetime(3)", "int(10) unsigned" or "enum('a','bc')") shows in a grid;
// empty for free text and other values without such a form (CHAR, TEXT,
// BLOB, JSON, spatial types).
QString longestValue(const QString& columnType);

// The width a column of `columnType` needs in `view` to show its longest
// value whole, at most `cap`; 0 when the type gives no bound.
int forType(QTableView* view, const QString& columnType, int cap = defaultCap);

// Sizes each column of `view` to its header text and to the texts of the
// first `sampleRows` of `rows`, the values its model shows, each as
// QVariant::toString() gives it; what the values ask for is held within
// `cap`.
void fitToValues(QTableView* view, const QList<QVariantList>& rows, int sampleRows, int cap = defaultCap);

// How wide the text `value` shows as (QVariant::toString()) is in `font`,
// as fitToValues measures it: at least the text's laid-out width.
int valueTextWidth(const QFont& font, const QVariant& value);

// The width of `text` in `font` as the sum of its characters' advances,
// at least its laid-out width; -1 when a character of it is shaped, is a
// mark or a format character, a tab or a line break: such a text must be
// laid out to be measured.
int plainTextWidth(const QFont& font, QStringView text);

// Reads ahead what fitToValues needs of `view`'s font for the common
// characters, so that a later fit (a first page shown) finds it ready.
void prepareFor(QTableView* view);
// The same for texts in `font`.
void prepareFont(const QFont& font);

} // namespace ColumnValueWidth

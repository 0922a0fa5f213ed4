/*
 * Builds and runs the Options form: a scroll area holding three combos (engine, character set,
 * collation) and a line edit for the next auto-increment value. showLoadedOptions fills the form
 * from loaded options and keeps a copy; options() reads the form back, trimmed. The collation list
 * follows the chosen character set: fillCollations takes the server's list once
 * showServerCollations has stored it, otherwise fallbackCollations, and keeps the current choice
 * where it can. The user's changes emit edited(); onCharsetChanged refills the collations unless
 * isLoading says a fill is running.
 */
#include "schema/designeroptionstab.h"

#include "core/databasebridge.h"
#include "schema/designerstyle.h"
#include "schema/tableoptionchanges.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QFormLayout>
#include <QFrame>
#include <QLineEdit>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QVBoxLayout>

using namespace DesignerStyle;

DesignerOptionsTab::DesignerOptionsTab(std::function<bool()> isLoading, QWidget* parent)
    : QWidget(parent)
    , isLoading(std::move(isLoading))
{
    // The page's background comes from its style sheet.
    setAttribute(Qt::WA_StyledBackground, true);
    auto* pageLayout = new QVBoxLayout(this);
    pageLayout->setContentsMargins(0, 0, 0, 0);
    pageLayout->setSpacing(0);
    auto* area = new QScrollArea(this);
    area->setFrameShape(QFrame::NoFrame);
    area->setWidgetResizable(true);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    pageLayout->addWidget(area, 1);

    form = new QWidget(area);
    form->setObjectName(QStringLiteral("designerOptionsForm"));
    form->setStyleSheet(optionsLabelStyleSheet());
    auto* formLayout = new QFormLayout(form);
    formLayout->setContentsMargins(24, 20, 24, 12);
    formLayout->setVerticalSpacing(10);
    formLayout->setHorizontalSpacing(16);
    formLayout->setFieldGrowthPolicy(QFormLayout::FieldsStayAtSizeHint);
    formLayout->setLabelAlignment(Qt::AlignRight | Qt::AlignVCenter);
    area->setWidget(form);

    // Every combo gets the same shape: 280 px wide and fixed, with a popup list at least 440 px
    // wide so long collation names fit, elided on the right beyond that.
    const auto makeCombo = [this, formLayout](const QString& label, const char* name) {
        auto* combo = new QComboBox(form);
        combo->setObjectName(QLatin1String(name));
        combo->setMinimumHeight(26);
        // Editable with a read-only line: the user picks from the list and
        // a value the list lacks (an engine the server reports) still shows.
        combo->setEditable(true);
        combo->setInsertPolicy(QComboBox::NoInsert);
        combo->lineEdit()->setReadOnly(true);
        combo->lineEdit()->setFrame(false);
        combo->lineEdit()->setCursor(Qt::ArrowCursor);
        combo->setStyleSheet(optionsComboStyleSheet());
        combo->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
        combo->setMinimumContentsLength(12);
        combo->setFixedWidth(280);
        combo->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        combo->view()->setMinimumWidth(440);
        combo->view()->setTextElideMode(Qt::ElideRight);
        formLayout->addRow(label, combo);
        return combo;
    };
    // The engine list is fixed; a loaded engine it lacks still shows, as edit text, through
    // setComboValue.
    engineCombo = makeCombo(QStringLiteral("Engine:"), "engineCombo");
    engineCombo->addItems({QStringLiteral("InnoDB"), QStringLiteral("MyISAM"), QStringLiteral("MEMORY"),
                           QStringLiteral("CSV"), QStringLiteral("ARCHIVE"), QStringLiteral("BLACKHOLE")});
    charsetCombo = makeCombo(QStringLiteral("Character Set:"), "charsetCombo");
    collationCombo = makeCombo(QStringLiteral("Collation:"), "collationCombo");
    // The combo is still empty, so nothing is remembered and fillCharsets selects utf8mb4, or
    // nothing when tableCharsets() lacks it.
    fillCharsets(QString());
    fillCollations(QStringLiteral("utf8mb4"), QString());
    // Connected once filled: filling is not an edit.
    for (QComboBox* combo : {engineCombo, charsetCombo, collationCombo})
        connect(combo, &QComboBox::currentTextChanged, this, [this] { emit edited(); });
    // A pick of another character set refills the collation list for it, keeping the current
    // collation choice as described in fillCollations.
    connect(charsetCombo, &QComboBox::currentIndexChanged, this, &DesignerOptionsTab::onCharsetChanged);

    autoIncrementEdit = new QLineEdit(form);
    autoIncrementEdit->setObjectName(QStringLiteral("autoIncrementEdit"));
    autoIncrementEdit->setMinimumHeight(26);
    autoIncrementEdit->setStyleSheet(lineEditStyleSheet());
    autoIncrementEdit->setFixedWidth(280);
    connect(autoIncrementEdit, &QLineEdit::textChanged, this, [this] { emit edited(); });
    formLayout->addRow(QStringLiteral("Auto Increment:"), autoIncrementEdit);
}

void DesignerOptionsTab::showLoadedOptions(const TableOptions& options)
{
    // Kept as loaded: the form may change afterwards, originalOptions only with the next load.
    originalOptions = options;
    setComboValue(engineCombo, options.engine);
    const QString cs = shownCharset(options.charset);
    // Passing the loaded charset puts it at the top of the list when tableCharsets() lacks it, so
    // setComboValue below finds it as an item.
    fillCharsets(cs);
    {
        // Blocked so that setting the charset does not reach onCharsetChanged, which would refill
        // the collations with no wanted value; the next line fills them with the loaded collation
        // instead.
        const QSignalBlocker blocker(charsetCombo);
        setComboValue(charsetCombo, cs);
    }
    fillCollations(cs, options.collation);
    autoIncrementEdit->setText(options.autoIncrement);
}

TableOptions DesignerOptionsTab::options() const
{
    TableOptions options;
    options.engine = engineCombo ? engineCombo->currentText().trimmed() : QString();
    options.charset = charsetCombo ? charsetCombo->currentText().trimmed() : QString();
    options.collation = collationCombo ? collationCombo->currentText().trimmed() : QString();
    options.autoIncrement = autoIncrementEdit ? autoIncrementEdit->text().trimmed() : QString();
    return options;
}

void DesignerOptionsTab::reloadTheme()
{
    for (QComboBox* combo : {engineCombo, charsetCombo, collationCombo})
        combo->setStyleSheet(optionsComboStyleSheet());
    autoIncrementEdit->setStyleSheet(lineEditStyleSheet());
    form->setStyleSheet(optionsLabelStyleSheet());
}

void DesignerOptionsTab::onCharsetChanged(int index)
{
    // An index of -1 means no item is chosen, so there is no charset to fill collations for.
    if (isLoading() || index < 0)
        return;
    // With no wanted collation the current one is kept when the new list has it, and shown at the
    // top when it does not.
    fillCollations(charsetCombo->itemText(index), QString());
    emit edited();
}

void DesignerOptionsTab::fillCharsets(const QString& wanted)
{
    // Blocked so clearing and refilling reaches neither onCharsetChanged nor edited().
    const QSignalBlocker blocker(charsetCombo);
    // Read before clear(), which empties the edit text.
    const QString remembered = charsetCombo->currentText();
    charsetCombo->clear();
    charsetCombo->addItems(tableCharsets());
    const QString want = wanted.trimmed();
    // MatchFixedString compares without case, so "UTF8MB4" counts as present and is not added
    // twice.
    if (!want.isEmpty() && charsetCombo->findText(want, Qt::MatchFixedString) < 0)
        charsetCombo->insertItem(0, want);
    // The current text wins over `wanted`: a charset already shown keeps its place, even one only
    // in the edit text; with nothing shown, utf8mb4 is chosen, or index -1 when it is absent.
    const int index = charsetCombo->findText(remembered, Qt::MatchFixedString);
    if (!remembered.isEmpty() && index >= 0)
        charsetCombo->setCurrentIndex(index);
    else if (!remembered.isEmpty())
        charsetCombo->setEditText(remembered);
    else
        charsetCombo->setCurrentIndex(charsetCombo->findText(QStringLiteral("utf8mb4")));
}

void DesignerOptionsTab::showServerCollations(const QueryResult& result)
{
    // A failed read leaves serverCollations and the shown list as they were.
    if (!result.error.isEmpty())
        return;
    serverCollations.clear();
    // Each row is taken as character set then collation; shorter rows are skipped. Keys are lower
    // case to match the lookup in fillCollations.
    for (const QVariantList& row : result.rows) {
        if (row.size() >= 2)
            serverCollations[row.at(0).toString().toLower()].append(row.at(1).toString());
    }
    fillCollations(charsetCombo->currentText(), collationCombo->currentText());
}

void DesignerOptionsTab::fillCollations(const QString& charset, const QString& wanted)
{
    // utf8mb3 is looked up as utf8, and the utf8 list also takes what the server filed under
    // utf8mb3, so either name finds both sets of collations.
    QString cs = charset.trimmed().toLower();
    if (cs == QLatin1String("utf8mb3"))
        cs = QStringLiteral("utf8");
    QString keep = wanted.trimmed();
    // With no wanted value, the current choice is read before clear() drops it.
    if (keep.isEmpty())
        keep = collationCombo->currentText();

    const QSignalBlocker blocker(collationCombo);
    collationCombo->clear();
    // No charset leaves the collation list empty with no choice.
    if (cs.isEmpty())
        return;
    QStringList list;
    list = serverCollations.value(cs);
    if (cs == QLatin1String("utf8"))
        list += serverCollations.value(QStringLiteral("utf8mb3"));
    // Duplicates can come from the same collation listed under both utf8 and utf8mb3.
    list.removeDuplicates();
    if (list.isEmpty())
        list = fallbackCollations(cs);
    collationCombo->addItems(list);

    // For charset latin1 with keep "utf8mb4_bin": the list lacks it, so it is inserted at 0 and
    // chosen. With keep empty the charset's default collation is chosen, else the first item, else
    // -1 leaves no choice.
    int index = collationCombo->findText(keep, Qt::MatchFixedString);
    if (index < 0 && !keep.isEmpty()) {
        // A collation the list lacks stays shown at the top.
        collationCombo->insertItem(0, keep);
        index = 0;
    } else if (keep.isEmpty()) {
        index = collationCombo->findText(defaultCollationFor(cs), Qt::MatchFixedString);
        if (index < 0 && collationCombo->count() > 0)
            index = 0;
    }
    collationCombo->setCurrentIndex(index);
}

void DesignerOptionsTab::setComboValue(QComboBox* combo, const QString& value)
{
    // An empty value clears both the index and the edit text, so the editable combo shows nothing
    // rather than a stale item.
    if (value.isEmpty()) {
        combo->setCurrentIndex(-1);
        combo->setEditText(QString());
        return;
    }
    const int index = combo->findText(value, Qt::MatchFixedString);
    // A value the list lacks is shown only as edit text; the current index is left as it was.
    if (index >= 0)
        combo->setCurrentIndex(index);
    else
        combo->setEditText(value);
}

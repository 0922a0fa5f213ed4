/*
 * Builds a CREATE DATABASE statement from a typed name and a chosen character set and collation.
 * The constructor lays out a General tab with the three inputs and a read-only SQL Preview tab,
 * applies the theme and fills the character sets. Every change to the name, charset or collation
 * calls updatePreview, and a charset change refills the collation list first. generatedSql and
 * databaseName read the widgets directly, so they always reflect the user's latest choices.
 */
#include "schema/newdatabasedialog.h"

#include "sql/charsetcollations.h"
#include "sqltext/sqlquoting.h"
#include "widgets/themecolors.h"
#include "widgets/thememanager.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QTabWidget>
#include <QTextEdit>
#include <QVBoxLayout>

NewDatabaseDialog::NewDatabaseDialog(QWidget* parent)
    : QDialog(parent)
{
    setupUi();
    // The theme is applied once now and again whenever it changes, for as long as the dialog
    // lives.
    ThemeManager::connectThemeChanged(this, [this] { applyTheme(); });
    applyTheme();
    // Runs after setupUi, because filling the charset combo leads to onCharsetChanged and
    // updatePreview, which use the collation combo and the preview.
    loadCharsets();
    updatePreview();
}

void NewDatabaseDialog::setupUi()
{
    setWindowTitle(QStringLiteral("New Database"));
    resize(500, 350);

    auto* layout = new QVBoxLayout(this);
    auto* tabs = new QTabWidget(this);
    layout->addWidget(tabs);

    auto* general = new QWidget(tabs);
    auto* form = new QFormLayout(general);
    form->setLabelAlignment(Qt::AlignLeft);
    form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    form->setVerticalSpacing(15);
    form->setContentsMargins(20, 20, 20, 20);
    nameEdit = new QLineEdit(general);
    charsetCombo = new QComboBox(general);
    collationCombo = new QComboBox(general);
    form->addRow(QStringLiteral("Database Name:"), nameEdit);
    form->addRow(QStringLiteral("Character Set:"), charsetCombo);
    form->addRow(QStringLiteral("Collation:"), collationCombo);
    tabs->addTab(general, QStringLiteral("General"));

    auto* previewTab = new QWidget(tabs);
    auto* previewLayout = new QVBoxLayout(previewTab);
    preview = new QTextEdit(previewTab);
    preview->setReadOnly(true);
    previewLayout->addWidget(preview);
    tabs->addTab(previewTab, QStringLiteral("SQL Preview"));

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    // The charset combo goes through onCharsetChanged rather than straight to the preview, so its
    // collations are refilled before the preview is rebuilt.
    connect(nameEdit, &QLineEdit::textChanged, this, &NewDatabaseDialog::updatePreview);
    connect(charsetCombo, &QComboBox::currentTextChanged, this, &NewDatabaseDialog::onCharsetChanged);
    connect(collationCombo, &QComboBox::currentTextChanged, this, &NewDatabaseDialog::updatePreview);
}

void NewDatabaseDialog::applyTheme()
{
    // Rebuilt from the current theme colors on every call; %1 to %8 are filled by the arg list in
    // that order, and %6, the accent, underlines the selected tab.
    setStyleSheet(QStringLiteral(
                      "QDialog { background-color: %1; color: %2; }"
                      "QTabWidget::pane { border: 1px solid %3; background: %1; }"
                      "QTabBar::tab { background: %4; color: %5; padding: 6px 12px; }"
                      "QTabBar::tab:selected { background: %1; color: %2; border-bottom: 2px solid %6; }"
                      "QLabel { color: %2; }"
                      "QLineEdit, QComboBox, QTextEdit { background-color: %7; color: %2; border: 1px solid %3;"
                      " border-radius: 3px; padding: 4px; }"
                      "QPushButton { background-color: %7; color: %2; border: 1px solid %3; padding: 6px 14px;"
                      " border-radius: 3px; min-width: 70px; }"
                      "QPushButton:hover { background-color: %8; }")
                      .arg(themeColor(bgBase), themeColor(textPrimary), themeColor(border), themeColor(bgPanel),
                           themeColor(textMuted), QString::fromLatin1(accent), themeColor(bgControl),
                           themeColor(bgHover)));
    preview->setStyleSheet(
        QStringLiteral("font-family: Consolas, monospace; background-color: %1; color: %2; border: 1px solid %3;")
            .arg(themeColor(bgDeep), themeColor(textPrimary), themeColor(border)));
}

void NewDatabaseDialog::loadCharsets()
{
    charsetCombo->addItems(offeredCharsets());
    charsetCombo->setCurrentIndex(0);
    // Called explicitly so the collations match the chosen charset even when the lines above
    // emitted no change signal.
    onCharsetChanged(charsetCombo->currentText());
}

void NewDatabaseDialog::onCharsetChanged(QString charset)
{
    {
        // One preview update at the end, not one per refilled entry.
        const QSignalBlocker blocker(collationCombo);
        collationCombo->clear();
        collationCombo->addItems(offeredCollations(charset));
        // An empty collation list leaves index -1 and an empty current text, which drops the
        // COLLATE clause from both the preview and generatedSql.
        collationCombo->setCurrentIndex(collationCombo->count() > 0 ? 0 : -1);
    }
    updatePreview();
}

void NewDatabaseDialog::updatePreview()
{
    const QString name = databaseName();
    // With no name typed, the preview shows the placeholder database_name; otherwise
    // escapeIdentifier prepares the real name for the backticks around it.
    QString text = QStringLiteral("CREATE DATABASE `%1`")
                       .arg(name.isEmpty() ? QStringLiteral("database_name") : escapeIdentifier(name));
    if (!charsetCombo->currentText().isEmpty())
        text += QStringLiteral("\nCHARACTER SET ") + charsetCombo->currentText();
    if (!collationCombo->currentText().isEmpty())
        text += QStringLiteral("\nCOLLATE ") + collationCombo->currentText();
    // Only the preview ends with a semicolon and puts each clause on its own line.
    text += QLatin1Char(';');
    preview->setPlainText(text);
}

QString NewDatabaseDialog::generatedSql() const
{
    // Unlike the preview, this uses the trimmed name as typed, even when it is empty, quotes it
    // with quotedName and keeps everything on one line.
    QString sql = QStringLiteral("CREATE DATABASE ") + quotedName(databaseName());
    if (!charsetCombo->currentText().isEmpty())
        sql += QStringLiteral(" CHARACTER SET ") + charsetCombo->currentText();
    if (!collationCombo->currentText().isEmpty())
        sql += QStringLiteral(" COLLATE ") + collationCombo->currentText();
    return sql;
}

QString NewDatabaseDialog::databaseName() const
{
    // Trims spaces at both ends, so "  shop " becomes "shop" both in the statement and for the
    // caller.
    return nameEdit->text().trimmed();
}

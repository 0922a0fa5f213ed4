/*
 * Builds the confirmation dialog for dropping a database. It shows a warning header, a prompt
 * naming the database, a text field and Delete and Cancel buttons. Delete starts disabled, and
 * every edit of the field runs handleConfirmationChanged, which turns it on only while the text
 * equals the stored name. Only a click on Delete accepts the dialog. Colours come from
 * reloadTheme, which runs once here and again on each theme change signalled through ThemeManager.
 */
#include "mainwindow/dropdatabasedialog.h"

#include "widgets/themecolors.h"
#include "widgets/thememanager.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

// The name is stored in m_database before any widget exists, because the confirmation slot
// compares every edit against it.
DropDatabaseDialog::DropDatabaseDialog(const QString& database, QWidget* parent)
    : QDialog(parent)
    , m_database(database)
{
    setWindowTitle(QStringLiteral("Drop Database"));
    setMinimumWidth(500);

    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(15);
    layout->setContentsMargins(20, 20, 20, 20);

    auto* header = new QHBoxLayout;
    auto* icon = new QLabel(this);
    icon->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxWarning).pixmap(48, 48));
    header->addWidget(icon);

    auto* texts = new QVBoxLayout;
    // Plain text: a database name is shown as it is, never read as markup.
    auto* question = new QLabel(QStringLiteral("Are you sure you want to DROP database '%1'?").arg(database), this);
    question->setTextFormat(Qt::PlainText);
    QFont questionFont = question->font();
    questionFont.setPointSize(questionFont.pointSize() + 1);
    questionFont.setBold(true);
    question->setFont(questionFont);
    texts->addWidget(question);
    m_warning = new QLabel(QStringLiteral("⚠️ WARNING: This will permanently delete the database and ALL its tables!\n"
                                          "This action CANNOT be undone!"),
                           this);
    m_warning->setObjectName(QStringLiteral("warningLabel"));
    texts->addWidget(m_warning);
    header->addLayout(texts);
    header->addStretch();
    layout->addLayout(header);

    layout->addSpacing(10);
    // Here the name is HTML-escaped rather than shown as plain text, because this prompt is rich
    // text so the name can be bold. Without the escape, a name containing '<' or '&' would be read
    // as markup.
    auto* prompt = new QLabel(QStringLiteral("Type <b>%1</b> to confirm:").arg(database.toHtmlEscaped()), this);
    prompt->setTextFormat(Qt::RichText);
    prompt->setObjectName(QStringLiteral("promptLabel"));
    layout->addWidget(prompt);
    m_confirmation = new QLineEdit(this);
    m_confirmation->setObjectName(QStringLiteral("confirmationEdit"));
    m_confirmation->setPlaceholderText(QStringLiteral("Enter database name here"));
    layout->addWidget(m_confirmation);

    auto* buttons = new QDialogButtonBox(this);
    m_deleteButton = buttons->addButton(QStringLiteral("Delete"), QDialogButtonBox::DestructiveRole);
    m_deleteButton->setObjectName(QStringLiteral("deleteButton"));
    // Only textChanged can enable the button, so it stays off until an edit makes the field equal
    // the name.
    m_deleteButton->setEnabled(false);
    buttons->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole);
    layout->addWidget(buttons);

    connect(m_confirmation, &QLineEdit::textChanged, this, &DropDatabaseDialog::handleConfirmationChanged);
    // Delete is wired to accept by hand because a DestructiveRole button makes the box emit
    // neither accepted nor rejected. Cancel's RejectRole does emit rejected, which the next line
    // uses.
    connect(m_deleteButton, &QPushButton::clicked, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    reloadTheme();
    ThemeManager::connectThemeChanged(this, [this] { reloadTheme(); });
}

void DropDatabaseDialog::reloadTheme()
{
    // Each call sets whole style sheets on the two widgets, so a theme change replaces the earlier
    // colours instead of adding to them. The button's disabled background uses the theme's
    // disabled-text colour.
    m_warning->setStyleSheet(QStringLiteral("color: %1;").arg(QLatin1String(dangerLight)));
    m_deleteButton->setStyleSheet(
        QStringLiteral("QPushButton:enabled { background-color: %1; color: white; } "
                       "QPushButton:disabled { background-color: %2; }")
            .arg(QLatin1String(danger), themeColor(textDisabled)));
}

void DropDatabaseDialog::handleConfirmationChanged(const QString& text)
{
    // For database sales, typing "sale" keeps Delete off, the next "s" turns it on, and a trailing
    // space turns it off again.
    m_deleteButton->setEnabled(text == m_database);
}

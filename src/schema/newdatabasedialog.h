#pragma once

#include <QDialog>
#include <QString>

class QComboBox;
class QLineEdit;
class QTextEdit;

// Composes a CREATE DATABASE statement from a name, a character set and a
// collation, with a preview that follows the typing. Runs no SQL itself: its
// owner reads the statement and the name once the dialog is accepted.
class NewDatabaseDialog : public QDialog
{
    Q_OBJECT

public:
    explicit NewDatabaseDialog(QWidget* parent = nullptr);

    // One line, no terminating semicolon; the name between backticks with
    // its backticks doubled.
    QString generatedSql() const;
    // The typed name, trimmed.
    QString databaseName() const;

private slots:
    void updatePreview();
    void onCharsetChanged(QString charset);

private:
    void setupUi();
    void applyTheme();
    void loadCharsets();

    QLineEdit* nameEdit = nullptr;
    QComboBox* charsetCombo = nullptr;
    QComboBox* collationCombo = nullptr;
    QTextEdit* preview = nullptr;
};

#pragma once

#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;

// Asks for the drop of a database behind a typed confirmation: "Delete"
// is enabled only while the field holds exactly the database's name (case
// and blanks count), so a slip of the mouse cannot drop it.
class DropDatabaseDialog : public QDialog
{
    Q_OBJECT

public:
    explicit DropDatabaseDialog(const QString& database, QWidget* parent = nullptr);

    QString database() const { return m_database; }

public slots:
    void reloadTheme();

private:
    void handleConfirmationChanged(const QString& text);

    QString m_database;
    QLabel* m_warning = nullptr;
    QLineEdit* m_confirmation = nullptr;
    QPushButton* m_deleteButton = nullptr;
};

#pragma once

#include <QDialog>
#include <QStringList>

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;

// Asks before tables are dropped: the question, the names (several tables),
// a choice for the session's foreign-key checks and a box the user must tick
// before Delete is enabled.
class DropTablesDialog : public QDialog
{
    Q_OBJECT

public:
    // What to do with the session's foreign-key checks around the drops.
    enum class ForeignKeyChecks { Default, On, Off };

    explicit DropTablesDialog(const QStringList& tables, QWidget* parent = nullptr);

    ForeignKeyChecks foreignKeyChecks() const;

    // "(a, b, c, d, e, ...)": the first five names, and ", ..." when there
    // are more.
    static QString nameListText(const QStringList& tables);

public slots:
    void reloadTheme();

private:
    QLabel* questionLabel = nullptr;
    QLabel* namesLabel = nullptr;
    QLabel* checksLabel = nullptr;
    QComboBox* checksCombo = nullptr;
    QCheckBox* acknowledgeBox = nullptr;
    QPushButton* deleteButton = nullptr;
    QPushButton* cancelButton = nullptr;
};

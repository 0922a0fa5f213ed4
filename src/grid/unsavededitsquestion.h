#pragma once

#include <QMessageBox>
#include <QString>

class QWidget;

// The question a data tab asks before an action would drop its unsaved
// edits: "Unsaved Changes" with Save, Discard and Cancel, as a design tab
// asks before it closes.
namespace UnsavedEditsQuestion {

enum class Moment
{
    Reload, // paging, sorting, another page size, Refresh
    Close,
};

// Save, Discard or Cancel (also for a box closed without a choice).
QMessageBox::StandardButton ask(QWidget* parent, const QString& table, Moment moment);

} // namespace UnsavedEditsQuestion

#pragma once

#include "grid/gridchangewriter.h"

#include <QString>

class QWidget;

// What the data tab shows after a save or delete that did not simply
// succeed, and what it does next.
namespace GridWriteFeedback {

enum class Next {
    Nothing,
    // Drop the pending edits and new rows and reload the page: the server's
    // rows are not those the grid holds.
    DiscardAndReload,
};

// Every box below starts its text with `lead`: the table it is about, when
// its tab is not the one in front (see tableLead).

// The failure box (`title`: "Save Error" or "Delete Error"). A row that
// changed on the server since it was loaded offers the reload; after a
// COMMIT of unknown outcome nothing may be sent again, so the page is
// reloaded in any case.
Next showFailure(QWidget* parent, const QString& title, const GridChangeWriter::Outcome& outcome,
                 const QString& lead = QString());

// Whether a committed save or delete has something to warn of: the
// server's warnings, or rows that read back otherwise than written.
bool hasWarnings(const GridChangeWriter::Outcome& outcome);

// The warnings of a committed save or delete: their count and the server's
// first messages, and the rows that read back otherwise.
void showWarnings(QWidget* parent, const GridChangeWriter::Outcome& outcome, bool deleting,
                  const QString& lead = QString());

// What a box about a write of the table's starts with: nothing while the
// tab (`page`) is shown, else the table's name, since the box then stands
// over another tab.
QString tableLead(const QWidget* page, const QString& database, const QString& table);

// The status line of a committed save or delete (`done`, such as "Changes
// saved successfully."), with what the user should know of how it ran.
QString successText(const GridChangeWriter::Outcome& outcome, const QString& done);

} // namespace GridWriteFeedback

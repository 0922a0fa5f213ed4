/*
 * Keeps a cached flag saying whether an EditableSqlModel holds edits worth saving. The flag is
 * recomputed on each of the model's change signals, and unsavedEditsChanged is emitted only when
 * it flips. holdsUnsavedEdits is the static test and works without a tracker. The constructor does
 * not call update, so the flag reads false until the model first signals.
 */
#include "grid/unsavededitstracker.h"

#include "grid/editablesqlmodel.h"
#include "grid/gridchangewriter.h"

#include <algorithm>

UnsavedEditsTracker::UnsavedEditsTracker(EditableSqlModel* model, QObject* parent)
    : QObject(parent)
    , m_model(model)
{
    // Every way the model's edits and new rows change.
    connect(model, &QAbstractItemModel::dataChanged, this, &UnsavedEditsTracker::update);
    connect(model, &QAbstractItemModel::rowsInserted, this, &UnsavedEditsTracker::update);
    connect(model, &QAbstractItemModel::rowsRemoved, this, &UnsavedEditsTracker::update);
    connect(model, &QAbstractItemModel::modelReset, this, &UnsavedEditsTracker::update);
    connect(model, &QAbstractItemModel::layoutChanged, this, &UnsavedEditsTracker::update);
}

bool UnsavedEditsTracker::holdsUnsavedEdits(const EditableSqlModel& model)
{
    // A pending edit of a loaded cell counts on its own; new rows need a closer look.
    if (!model.pendingEdits().isEmpty())
        return true;
    const auto& newRows = model.newRows();
    // A new row counts only when at least one cell yields a non-null parameter from
    // GridChangeWriter::parameterFor. A row whose every cell maps to null, such as an untouched
    // empty row, is nothing to lose.
    return std::any_of(newRows.cbegin(), newRows.cend(), [](const QMap<int, QVariant>& cells) {
        return std::any_of(cells.cbegin(), cells.cend(),
                           [](const QVariant& value) { return !GridChangeWriter::parameterFor(value).isNull(); });
    });
}

void UnsavedEditsTracker::update()
{
    const bool unsaved = holdsUnsavedEdits(*m_model);
    // Repeated signals that leave the answer unchanged emit nothing.
    if (unsaved == m_unsaved)
        return;
    m_unsaved = unsaved;
    emit unsavedEditsChanged(unsaved);
}

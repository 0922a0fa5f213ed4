#pragma once

#include <QObject>

class EditableSqlModel;

// Follows whether a grid model holds edits the user would lose: a pending
// edit of a loaded cell, or a new row with a value typed into it. The empty
// row that an empty table offers (or one added and left empty) is nothing
// to lose.
class UnsavedEditsTracker : public QObject
{
    Q_OBJECT

public:
    explicit UnsavedEditsTracker(EditableSqlModel* model, QObject* parent = nullptr);

    bool hasUnsavedEdits() const { return m_unsaved; }

    static bool holdsUnsavedEdits(const EditableSqlModel& model);

signals:
    void unsavedEditsChanged(bool unsaved);

private:
    void update();

    EditableSqlModel* m_model;
    bool m_unsaved = false;
};

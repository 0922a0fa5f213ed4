/*
 * Scripts a TableDesigner through its own widgets, much as a user would, so tests can drive
 * column, index, foreign-key and table option edits from short strings and then read back what the
 * designer built. apply splits an edit on '|' and dispatches on its first part, either writing the
 * column grid and invoking designer slots by name, or handing off to applyIndexEdit,
 * applyForeignKeyEdit or applyOptionEdit. A failed edit returns false and leaves a message in
 * m_error that ends with the edit text. rows, indexRows, foreignKeyRows and options read results
 * back from the tab widgets. waitForLoads and save poll designer state with QTest::qWaitFor, so
 * they belong before reads that depend on loading or saving.
 */
#include "designerdriver.h"

#include "schema/designerfieldstab.h"
#include "schema/designerforeignkeystab.h"
#include "schema/designerindexestab.h"
#include "schema/designeroptionstab.h"
#include "schema/tabledesigner.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QApplication>
#include <QDialog>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <QToolButton>

// The column grid is looked up once by objectName, so it must already exist when the driver is
// built.
DesignerDriver::DesignerDriver(TableDesigner* designer)
    : m_designer(designer)
    , m_grid(designer->findChild<QTableWidget*>(QStringLiteral("columnGrid")))
{
}

bool DesignerDriver::waitForLoads(int timeoutMs) const
{
    // Returns false if loads are still pending when the timeout runs out.
    return QTest::qWaitFor([this] { return !m_designer->hasPendingLoads(); }, timeoutMs);
}

// Works on the designer passed in, not m_designer: it starts the save, then polls isSaving until
// it clears or the timeout expires.
bool DesignerDriver::save(TableDesigner* designer, int timeoutMs)
{
    designer->saveChanges();
    return QTest::qWaitFor([designer] { return !designer->isSaving(); }, timeoutMs);
}

void DesignerDriver::selectRow(int row)
{
    // Clearing first leaves only the target row selected rather than adding it to an earlier
    // selection.
    m_grid->clearSelection();
    m_grid->setCurrentCell(row, 0);
}

// A new row's name cell opens for editing: the name is typed there and
// committed with Return, as the user does.
void DesignerDriver::typeNewName(int row, const QString& name)
{
    // Open cell editors are direct children of the grid's viewport; each one gets the name and
    // Return to commit it.
    const QList<QLineEdit*> editors =
        m_grid->viewport()->findChildren<QLineEdit*>(QString(), Qt::FindDirectChildrenOnly);
    for (QLineEdit* editor : editors) {
        editor->setText(name);
        QTest::keyClick(editor, Qt::Key_Return);
    }
    // If no editor was open or the commit did not land, the cell is set directly, so the row is
    // named either way.
    if (m_grid->item(row, 0)->text() != name)
        m_grid->item(row, 0)->setText(name);
}

// Returns false when no checkbox has that objectName; the row is selected first so the check
// applies to that row's details.
bool DesignerDriver::setDetailsCheck(const char* objectName, int row, bool on)
{
    auto* check = m_designer->findChild<QCheckBox*>(QLatin1String(objectName));
    if (!check)
        return false;
    selectRow(row);
    check->setChecked(on);
    return true;
}

bool DesignerDriver::apply(const QString& edit)
{
    // Edits look like kind|row|value; for example "comment|2|a|b" gives row 2 and, after the
    // rejoin below, the value "a|b".
    const QStringList parts = edit.split(QLatin1Char('|'));
    const QString kind = parts.value(0);
    // Stores "why: edit" and returns false, so it can sit after || in a return.
    const auto fail = [this, &edit](const QString& why) {
        m_error = why + QStringLiteral(": ") + edit;
        return false;
    };
    // Cleared first so only this edit's message can remain.
    m_error.clear();
    // Index and foreign-key kinds are matched by prefix or exact name before the column kinds
    // below.
    if (kind.startsWith(QLatin1String("index")) || kind == QLatin1String("addindex")
        || kind == QLatin1String("delindex"))
        return applyIndexEdit(kind, parts) || fail(m_error.isEmpty() ? QStringLiteral("bad index edit") : m_error);
    if (kind.startsWith(QLatin1String("fk")) || kind == QLatin1String("addfk") || kind == QLatin1String("delfk"))
        return applyForeignKeyEdit(kind, parts) || fail(QStringLiteral("bad foreign-key edit"));
    // Option edits carry no row; everything after the kind, rejoined on '|', is the value.
    if (kind == QLatin1String("engine") || kind == QLatin1String("charset") || kind == QLatin1String("collation")
        || kind == QLatin1String("autoinc"))
        return applyOptionEdit(kind, parts.mid(1).join(QLatin1Char('|'))) || fail(QStringLiteral("bad option edit"));

    // Takes the form append|name|type|length; the added column is taken to be the last grid row.
    if (kind == QLatin1String("append")) {
        if (parts.size() != 4)
            return fail(QStringLiteral("append wants name, type and length"));
        QMetaObject::invokeMethod(m_designer, "addColumn");
        const int row = m_grid->rowCount() - 1;
        typeNewName(row, parts.at(1));
        m_grid->item(row, 1)->setText(parts.at(2));
        m_grid->item(row, 2)->setText(parts.at(3));
        return true;
    }

    // A non-numeric, negative or too-large row fails, so "rename|x|id" reports "no such row".
    bool isNumber = false;
    const int row = parts.value(1).toInt(&isNumber);
    if (!isNumber || row < 0 || row >= m_grid->rowCount())
        return fail(QStringLiteral("no such row"));
    const QString value = parts.mid(2).join(QLatin1Char('|'));
    // Only the exact value "on" turns a flag on; any other value turns it off.
    const bool on = value == QLatin1String("on");

    // Grid columns used here: 0 name, 1 type, 2 length, 3 decimals, 4 not null, 5 virtual, 7
    // comment.
    if (kind == QLatin1String("rename")) {
        m_grid->item(row, 0)->setText(value);
    } else if (kind == QLatin1String("type")) {
        m_grid->item(row, 1)->setText(value);
    } else if (kind == QLatin1String("length")) {
        m_grid->item(row, 2)->setText(value);
    } else if (kind == QLatin1String("decimals")) {
        // Typed as a user types: only into a cell that takes it.
        if (!(m_grid->item(row, 3)->flags() & Qt::ItemIsEditable))
            return fail(QStringLiteral("Decimals not editable"));
        m_grid->item(row, 3)->setText(value);
    } else if (kind == QLatin1String("virtual")) {
        QTableWidgetItem* check = m_grid->item(row, 5);
        if (!(check->flags() & Qt::ItemIsUserCheckable))
            return fail(QStringLiteral("Virtual not editable"));
        check->setCheckState(on ? Qt::Checked : Qt::Unchecked);
    } else if (kind == QLatin1String("comment")) {
        m_grid->item(row, 7)->setText(value);
    } else if (kind == QLatin1String("notnull")) {
        m_grid->item(row, 4)->setCheckState(on ? Qt::Checked : Qt::Unchecked);
    } else if (kind == QLatin1String("default")) {
        // The default value lives in the details panel, which shows the selected row, hence the
        // selection first.
        selectRow(row);
        m_designer->findChild<QComboBox*>(QStringLiteral("defaultValueCombo"))->setEditText(value);
    } else if (kind == QLatin1String("ai")) {
        return setDetailsCheck("autoIncrementCheck", row, on) || fail(QStringLiteral("no check"));
    } else if (kind == QLatin1String("unsigned")) {
        return setDetailsCheck("unsignedCheck", row, on) || fail(QStringLiteral("no check"));
    } else if (kind == QLatin1String("zerofill")) {
        return setDetailsCheck("zerofillCheck", row, on) || fail(QStringLiteral("no check"));
    } else if (kind == QLatin1String("key")) {
        // Each of these selects the row and then invokes the designer slot of that name, which
        // works on the selection.
        selectRow(row);
        QMetaObject::invokeMethod(m_designer, "togglePrimaryKey");
    } else if (kind == QLatin1String("up")) {
        selectRow(row);
        QMetaObject::invokeMethod(m_designer, "moveColumnUp");
    } else if (kind == QLatin1String("down")) {
        selectRow(row);
        QMetaObject::invokeMethod(m_designer, "moveColumnDown");
    } else if (kind == QLatin1String("duplicate")) {
        selectRow(row);
        QMetaObject::invokeMethod(m_designer, "duplicateColumn");
    } else if (kind == QLatin1String("delete")) {
        selectRow(row);
        QMetaObject::invokeMethod(m_designer, "removeColumn");
    } else if (kind == QLatin1String("insert")) {
        // Takes the form insert|row|name|type|length; after insertion the name and cells are
        // written at that same row index.
        if (parts.size() != 5)
            return fail(QStringLiteral("insert wants row, name, type and length"));
        selectRow(row);
        QMetaObject::invokeMethod(m_designer, "insertColumn");
        typeNewName(row, parts.at(2));
        m_grid->item(row, 1)->setText(parts.at(3));
        m_grid->item(row, 2)->setText(parts.at(4));
    } else {
        return fail(QStringLiteral("unknown edit"));
    }
    return true;
}

QList<ColumnDefinition> DesignerDriver::rows() const
{
    // Reads the column definitions from the fields tab, not from the grid cells.
    return m_designer->findChild<DesignerFieldsTab*>()->columns();
}

namespace {

QTableWidget* gridNamed(TableDesigner* designer, const char* name)
{
    return designer->findChild<QTableWidget*>(QLatin1String(name));
}

// Returns the line edit inside the fields cell widget of the index grid, or null if that cell has
// no widget.
QLineEdit* fieldsEditor(QTableWidget* grid, int row)
{
    QWidget* cell = grid->cellWidget(row, 1);
    return cell ? cell->findChild<QLineEdit*>() : nullptr;
}

// Text the combo does not list leaves its current choice unchanged, with no error.
void setCombo(QTableWidget* grid, int row, int column, const QString& text)
{
    auto* combo = qobject_cast<QComboBox*>(grid->cellWidget(row, column));
    const int index = combo->findText(text);
    if (index >= 0)
        combo->setCurrentIndex(index);
}

} // namespace

// addindex takes name|fields|kind|method|comment, six parts with the kind; the columns are 0 name,
// 1 fields widget, 2 kind combo, 3 method combo and 4 comment.
bool DesignerDriver::applyIndexEdit(const QString& kind, const QStringList& parts)
{
    QTableWidget* grid = gridNamed(m_designer, "indexGrid");
    if (kind == QLatin1String("addindex")) {
        if (parts.size() != 6)
            return false;
        QMetaObject::invokeMethod(m_designer, "addIndexRow");
        const int row = grid->rowCount() - 1;
        grid->item(row, 0)->setText(parts.at(1));
        fieldsEditor(grid, row)->setText(parts.at(2));
        setCombo(grid, row, 2, parts.at(3));
        setCombo(grid, row, 3, parts.at(4));
        grid->item(row, 4)->setText(parts.at(5));
        return true;
    }
    bool isNumber = false;
    const int row = parts.value(1).toInt(&isNumber);
    if (!isNumber || row < 0 || row >= grid->rowCount())
        return false;
    const QString value = parts.mid(2).join(QLatin1Char('|'));
    if (kind == QLatin1String("delindex")) {
        // The index grid's current cell picks the row that removeIndexRow removes.
        grid->setCurrentCell(row, 0);
        QMetaObject::invokeMethod(m_designer, "removeIndexRow");
    } else if (kind == QLatin1String("indexname")) {
        grid->item(row, 0)->setText(value);
    } else if (kind == QLatin1String("indexfields")) {
        fieldsEditor(grid, row)->setText(value);
    } else if (kind == QLatin1String("indexkind")) {
        setCombo(grid, row, 2, value);
    } else if (kind == QLatin1String("indexmethod")) {
        setCombo(grid, row, 3, value);
    } else if (kind == QLatin1String("indexcomment")) {
        grid->item(row, 4)->setText(value);
    } else if (kind == QLatin1String("indexdialog")) {
        // Here the value is a list of dialog steps rather than a cell value.
        return runIndexDialog(row, value);
    } else {
        return false;
    }
    return true;
}

// Clicks the row's "..." button, works the column editor while it runs
// modally, and accepts it.
bool DesignerDriver::runIndexDialog(int row, const QString& steps)
{
    // Steps are separated by ';' and their fields by ':', for example
    // "add:id;up:1;sub:0:10;order:0:DESC".
    QTableWidget* grid = gridNamed(m_designer, "indexGrid");
    auto* button = grid->cellWidget(row, 1)->findChild<QToolButton*>();
    bool worked = false;
    // Queued before the click: the modal dialog's own event loop runs this callback, so it can
    // find the dialog while it is open, and it runs before click returns, while worked is still in
    // scope.
    QTimer::singleShot(0, m_designer, [this, steps, &worked] {
        QDialog* dialog = nullptr;
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            // If several match, the last visible one is used.
            if (widget->inherits("IndexFieldDialog") && widget->isVisible())
                dialog = qobject_cast<QDialog*>(widget);
        }
        // If no dialog is found the steps are skipped and worked stays false.
        if (!dialog)
            return;
        auto* table = dialog->findChild<QTableWidget*>(QStringLiteral("fieldTable"));
        const auto click = [dialog](const char* name) {
            dialog->findChild<QToolButton*>(QLatin1String(name))->click();
        };
        worked = true;
        for (const QString& step : steps.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
            const QStringList part = step.split(QLatin1Char(':'));
            if (part[0] == QLatin1String("add")) {
                click("addButton");
                // A new field row is appended last, and its name combo is set from the step's
                // argument.
                auto* name = qobject_cast<QComboBox*>(table->cellWidget(table->rowCount() - 1, 0));
                name->setCurrentIndex(name->findText(part.value(1)));
            } else if (part[0] == QLatin1String("remove")) {
                table->setCurrentCell(part.value(1).toInt(), 0);
                click("removeButton");
            } else if (part[0] == QLatin1String("up")) {
                table->setCurrentCell(part.value(1).toInt(), 0);
                click("moveUpButton");
            } else if (part[0] == QLatin1String("down")) {
                table->setCurrentCell(part.value(1).toInt(), 0);
                click("moveDownButton");
            } else if (part[0] == QLatin1String("sub")) {
                table->item(part.value(1).toInt(), 1)->setText(part.value(2));
            } else if (part[0] == QLatin1String("order")) {
                qobject_cast<QComboBox*>(table->cellWidget(part.value(1).toInt(), 2))->setCurrentText(part.value(2));
            } else {
                // An unknown step marks the run as failed, but the remaining steps still run and
                // the dialog is still accepted.
                worked = false;
            }
        }
        // Accepting hands the edited fields back to the index row.
        dialog->accept();
    });
    button->click();
    return worked;
}

bool DesignerDriver::applyForeignKeyEdit(const QString& kind, const QStringList& parts)
{
    QTableWidget* grid = gridNamed(m_designer, "foreignKeyGrid");
    if (kind == QLatin1String("addfk")) {
        // addfk takes name|fields|refschema|reftable|reffields|ondelete|onupdate, eight parts with
        // the kind.
        if (parts.size() != 8)
            return false;
        QMetaObject::invokeMethod(m_designer, "addForeignKey");
        const int row = grid->rowCount() - 1;
        // The new name cell opens for editing: the name is typed there.
        const QList<QLineEdit*> editors =
            grid->viewport()->findChildren<QLineEdit*>(QString(), Qt::FindDirectChildrenOnly);
        for (QLineEdit* editor : editors) {
            editor->setText(parts.at(1));
            QTest::keyClick(editor, Qt::Key_Return);
        }
        // Set directly as well, so the name holds even if no editor was open.
        grid->item(row, 0)->setText(parts.at(1));
        grid->item(row, 1)->setText(parts.at(2));
        // An empty reference schema leaves that cell as the designer filled it.
        if (!parts.at(3).isEmpty())
            grid->item(row, 2)->setText(parts.at(3));
        grid->item(row, 3)->setText(parts.at(4));
        grid->item(row, 4)->setText(parts.at(5));
        setCombo(grid, row, 5, parts.at(6));
        setCombo(grid, row, 6, parts.at(7));
        return true;
    }
    bool isNumber = false;
    const int row = parts.value(1).toInt(&isNumber);
    if (!isNumber || row < 0 || row >= grid->rowCount())
        return false;
    const QString value = parts.mid(2).join(QLatin1Char('|'));
    // A kind's position in this list is its grid column, so "fkreftable|1|users" writes cell (1,
    // 3).
    static const QStringList columns = {QStringLiteral("fkname"), QStringLiteral("fkfields"),
                                        QStringLiteral("fkrefschema"), QStringLiteral("fkreftable"),
                                        QStringLiteral("fkreffields")};
    if (kind == QLatin1String("delfk")) {
        // The current cell picks the row that removeForeignKeyRow removes.
        grid->setCurrentCell(row, 0);
        QMetaObject::invokeMethod(m_designer, "removeForeignKeyRow");
    } else if (columns.contains(kind)) {
        grid->item(row, int(columns.indexOf(kind)))->setText(value);
    } else if (kind == QLatin1String("fkdelete")) {
        setCombo(grid, row, 5, value);
    } else if (kind == QLatin1String("fkupdate")) {
        setCombo(grid, row, 6, value);
    } else {
        return false;
    }
    return true;
}

bool DesignerDriver::applyOptionEdit(const QString& kind, const QString& value)
{
    if (kind == QLatin1String("autoinc")) {
        auto* edit = m_designer->findChild<QLineEdit*>(QStringLiteral("autoIncrementEdit"));
        // The auto-increment text is set as given, with no check of its content.
        edit->setText(value);
        return true;
    }
    // Any kind other than engine or charset falls to the collation combo; apply only sends
    // collation here.
    const char* name = kind == QLatin1String("engine") ? "engineCombo"
        : kind == QLatin1String("charset")             ? "charsetCombo"
                                                       : "collationCombo";
    auto* combo = m_designer->findChild<QComboBox*>(QLatin1String(name));
    // MatchFixedString compares whole strings without regard to case, so a lower-case spelling
    // still finds its entry; no match returns false, which apply reports as a bad option edit.
    const int index = combo->findText(value, Qt::MatchFixedString);
    if (index < 0)
        return false;
    // Picked from the list, as the user does.
    combo->setCurrentIndex(index);
    return true;
}

QList<IndexDefinition> DesignerDriver::indexRows() const
{
    // Index and foreign-key definitions are read from their tabs, like the columns.
    return m_designer->findChild<DesignerIndexesTab*>()->indexes();
}

QList<ForeignKeyDefinition> DesignerDriver::foreignKeyRows() const
{
    return m_designer->findChild<DesignerForeignKeysTab*>()->foreignKeys();
}

TableOptions DesignerDriver::options() const
{
    // The table options come from the options tab.
    return m_designer->findChild<DesignerOptionsTab*>()->options();
}

#include "designerdriver.h"

#include "schema/tabledesigner.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QTableWidget>
#include <QTest>

namespace {

bool checkCell(QTableWidget* grid, int row, int column)
{
    QWidget* cell = grid->cellWidget(row, column);
    auto* button = cell ? cell->findChild<QAbstractButton*>() : nullptr;
    return button && button->isChecked();
}

} // namespace

DesignerDriver::DesignerDriver(TableDesigner* designer)
    : m_designer(designer)
    , m_grid(designer->findChild<QTableWidget*>(QStringLiteral("columnGrid")))
{
}

bool DesignerDriver::waitForLoads(int timeoutMs) const
{
    return QTest::qWaitFor([this] { return !m_designer->hasPendingLoads(); }, timeoutMs);
}

void DesignerDriver::selectRow(int row)
{
    m_grid->clearSelection();
    m_grid->setCurrentCell(row, 0);
}

// A new row's name cell opens for editing: the name is typed there and
// committed with Return, as the user does.
void DesignerDriver::typeNewName(int row, const QString& name)
{
    const QList<QLineEdit*> editors =
        m_grid->viewport()->findChildren<QLineEdit*>(QString(), Qt::FindDirectChildrenOnly);
    for (QLineEdit* editor : editors) {
        editor->setText(name);
        QTest::keyClick(editor, Qt::Key_Return);
    }
    if (m_grid->item(row, 0)->text() != name)
        m_grid->item(row, 0)->setText(name);
}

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
    const QStringList parts = edit.split(QLatin1Char('|'));
    const QString kind = parts.value(0);
    const auto fail = [this, &edit](const QString& why) {
        m_error = why + QStringLiteral(": ") + edit;
        return false;
    };

    if (kind == QLatin1String("append")) {
        if (parts.size() != 4)
            return fail(QStringLiteral("append wants name, type and length"));
        QMetaObject::invokeMethod(m_designer, "addColumn");
        const int row = m_grid->rowCount() - 1;
        typeNewName(row, parts.at(1));
        qobject_cast<QComboBox*>(m_grid->cellWidget(row, 1))->setEditText(parts.at(2));
        m_grid->item(row, 2)->setText(parts.at(3));
        return true;
    }

    bool isNumber = false;
    const int row = parts.value(1).toInt(&isNumber);
    if (!isNumber || row < 0 || row >= m_grid->rowCount())
        return fail(QStringLiteral("no such row"));
    const QString value = parts.mid(2).join(QLatin1Char('|'));
    const bool on = value == QLatin1String("on");

    if (kind == QLatin1String("rename")) {
        m_grid->item(row, 0)->setText(value);
    } else if (kind == QLatin1String("type")) {
        qobject_cast<QComboBox*>(m_grid->cellWidget(row, 1))->setEditText(value);
    } else if (kind == QLatin1String("length")) {
        m_grid->item(row, 2)->setText(value);
    } else if (kind == QLatin1String("comment")) {
        m_grid->item(row, 7)->setText(value);
    } else if (kind == QLatin1String("notnull")) {
        m_grid->cellWidget(row, 4)->findChild<QAbstractButton*>()->setChecked(on);
    } else if (kind == QLatin1String("default")) {
        selectRow(row);
        m_designer->findChild<QComboBox*>(QStringLiteral("defaultValueCombo"))->setEditText(value);
    } else if (kind == QLatin1String("ai")) {
        return setDetailsCheck("autoIncrementCheck", row, on) || fail(QStringLiteral("no check"));
    } else if (kind == QLatin1String("unsigned")) {
        return setDetailsCheck("unsignedCheck", row, on) || fail(QStringLiteral("no check"));
    } else if (kind == QLatin1String("zerofill")) {
        return setDetailsCheck("zerofillCheck", row, on) || fail(QStringLiteral("no check"));
    } else if (kind == QLatin1String("key")) {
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
        if (parts.size() != 5)
            return fail(QStringLiteral("insert wants row, name, type and length"));
        selectRow(row);
        QMetaObject::invokeMethod(m_designer, "insertColumn");
        typeNewName(row, parts.at(2));
        qobject_cast<QComboBox*>(m_grid->cellWidget(row, 1))->setEditText(parts.at(3));
        m_grid->item(row, 2)->setText(parts.at(4));
    } else {
        return fail(QStringLiteral("unknown edit"));
    }
    return true;
}

QList<ColumnDefinition> DesignerDriver::rows() const
{
    QList<ColumnDefinition> rows;
    for (int row = 0; row < m_grid->rowCount(); ++row) {
        const auto text = [this, row](int column) {
            const QTableWidgetItem* item = m_grid->item(row, column);
            return item ? item->text() : QString();
        };
        ColumnDefinition column;
        column.name = text(0);
        column.originalName = m_grid->item(row, 0)->data(Qt::UserRole).toString();
        column.type = qobject_cast<QComboBox*>(m_grid->cellWidget(row, 1))->currentText();
        column.length = text(2);
        column.decimals = text(3);
        column.notNull = checkCell(m_grid, row, 4);
        column.isVirtual = checkCell(m_grid, row, 5);
        column.primaryKey = m_grid->item(row, 6)->data(Qt::UserRole).toBool();
        column.comment = text(7);
        column.defaultValue = text(8);
        column.autoIncrement = text(9) == QLatin1String("1");
        column.isUnsigned = text(10) == QLatin1String("1");
        column.isZerofill = text(11) == QLatin1String("1");
        rows.append(column);
    }
    return rows;
}

#pragma once

#include "bridgefixture.h"
#include "cuttingproxy.h"
#include "livegrid.h"
#include "menupicker.h"
#include "modalresponder.h"
#include "testserver.h"
#include "timezones.h"

#include "core/databasebridge.h"
#include "grid/datatableviewer.h"
#include "grid/editablesqlmodel.h"
#include "mainwindow/tabclosequestion.h"
#include "mainwindow/worktabs.h"
#include "sqltext/sqlquoting.h"

#include <QApplication>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDeadlineTimer>
#include <QLineEdit>
#include <QTabWidget>
#include <QToolButton>
#include <QTreeWidget>
#include <QPushButton>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTableView>

#include <algorithm>
#include <atomic>
#include <optional>
#include <thread>

using PelvorTest::AdminConnection;
using PelvorTest::LiveGrid;
using PelvorTest::MenuPicker;
using PelvorTest::ModalResponder;
using PelvorTest::Row;

// What the tests of the grid's saves share: the rows the server holds, the
// grid row of a key, and a save or delete done as the user does it.

inline QList<Row> tableRows(AdminConnection& admin, const QString& sql)
{
    return admin.query(sql);
}

inline Row row(std::initializer_list<const char*> cells)
{
    Row values;
    for (const char* cell : cells)
        values.append(cell ? QByteArray(cell) : QByteArray());
    return values;
}

// The grid row whose loaded key column holds `key`.
inline int gridRowOf(const LiveGrid& grid, int keyColumn, const QVariant& key)
{
    for (int r = 0; r < grid.model->loadedRowCount(); ++r) {
        if (grid.model->loadedValue(r, keyColumn) == key)
            return r;
    }
    return -1;
}

// The rows of tests that try a save and a delete alike.
inline void saveAndDeleteRows()
{
    QTest::addColumn<bool>("deleting");
    QTest::newRow("save") << false;
    QTest::newRow("delete") << true;
}

// Saves, or deletes the selected rows with the question answered Yes.
inline bool writeAsTheUser(LiveGrid& grid, ModalResponder& responder, bool deleting)
{
    if (deleting)
        responder.queueButton(QMessageBox::Yes);
    return grid.invoke(deleting ? "deleteSelectedRecords" : "saveChanges");
}

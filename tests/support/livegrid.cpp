/*
 * Drives a data tab against the live test server as a user would. LiveGrid builds a
 * DataTableViewer on a bridge it owns or one passed in, finds the table view, its model and the
 * loading overlay by object name, and spies on the queries run and the status messages. Its
 * helpers wait on the overlay, the query spy and the viewer's write state, so each action returns
 * only after the load or write it started has ended. BacktickDatabase creates, and later drops, a
 * scratch database whose name needs quoting.
 */
#include "livegrid.h"

#include "core/databasebridge.h"
#include "grid/datatableviewer.h"
#include "grid/editablesqlmodel.h"
#include "grid/tablecolumnheader.h"
#include "mainwindow/tabtransferrequests.h"

#include <QApplication>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QMetaObject>
#include <QTableView>
#include <QTest>
#include <QToolButton>

namespace PelvorTest {

std::unique_ptr<DatabaseBridge> connectedGridBridge()
{
    auto bridge = std::make_unique<DatabaseBridge>();
    // result() blocks until the connect ends; a failed connect gives null, which open() then
    // reports as false.
    if (!bridge->connectAsync(serverConnectionInfo()).result())
        return nullptr;
    return bridge;
}

BacktickDatabase::BacktickDatabase(AdminConnection& admin, const QString& base)
    : m_admin(admin)
    , m_name(base + QStringLiteral("`x"))
{
    // A database whose CREATE failed, such as one that already existed, is not marked valid, so
    // the destructor leaves it alone.
    m_valid = m_admin.exec(QStringLiteral("CREATE DATABASE `%1` CHARACTER SET utf8mb4").arg(quoted()));
}

BacktickDatabase::~BacktickDatabase()
{
    if (m_valid)
        m_admin.exec(QStringLiteral("DROP DATABASE IF EXISTS `%1`").arg(quoted()));
}

QString BacktickDatabase::quoted() const
{
    // Base "db" gives the name "db`x" and the quoted form "db``x", which between backticks names
    // db`x.
    return QString(m_name).replace(QLatin1Char('`'), QStringLiteral("``"));
}

LiveGrid::LiveGrid(const QString& database, const QString& table)
    : m_ownBridge(connectedGridBridge())
    , m_bridge(m_ownBridge.get())
    , viewer(new DataTableViewer(database, table, m_bridge))
    , executed(viewer, &DataTableViewer::queryExecuted)
    , status(viewer, &DataTableViewer::statusMessage)
{
    findParts();
}

LiveGrid::LiveGrid(DatabaseBridge* bridge, const QString& database, const QString& table)
    : m_bridge(bridge)
    , viewer(new DataTableViewer(database, table, bridge))
    , executed(viewer, &DataTableViewer::queryExecuted)
    , status(viewer, &DataTableViewer::statusMessage)
{
    findParts();
}

void LiveGrid::findParts()
{
    // Hooks the tab's export and import requests up as the main window does, so the wizards open.
    TabTransferRequests::handle(viewer);
    viewer->resize(1000, 600);
    view = viewer->findChild<QTableView*>(QStringLiteral("dataTableView"));
    // Without the view the model stays null; the other helpers use view, model and overlay without
    // checking them.
    model = view ? qobject_cast<EditableSqlModel*>(view->model()) : nullptr;
    overlay = viewer->findChild<QWidget*>(QStringLiteral("loadingOverlay"));
}

LiveGrid::~LiveGrid()
{
    // The viewer has no parent, so the grid owns it; the spies made on it in the initializer list
    // depend on it living this long.
    delete viewer;
}

bool LiveGrid::open()
{
    if (!m_bridge)
        return false;
    // Shows first, since the first page loads only once the tab is shown.
    return showActive() && settled();
}

bool LiveGrid::showActive()
{
    viewer->show();
    QApplication::setActiveWindow(viewer);
    return QTest::qWaitForWindowActive(viewer);
}

bool LiveGrid::settled(int timeoutMs)
{
    // The page and what is read beside it: another session's change made
    // after that read is one the grid has not seen.
    return QTest::qWaitFor([this] { return !overlay->isVisible() && !viewer->readsStoredValues(); }, timeoutMs);
}

QToolButton* LiveGrid::button(const QString& name) const
{
    const auto buttons = viewer->findChildren<QToolButton*>();
    for (QToolButton* candidate : buttons) {
        // The first button whose tool tip or text matches wins, in findChildren order.
        if (candidate->toolTip() == name || candidate->text() == name)
            return candidate;
    }
    return nullptr;
}

bool LiveGrid::clickAndLoad(const QString& name)
{
    QToolButton* target = button(name);
    if (!target || !target->isEnabled())
        return false;
    // The count is taken before the click, so a query that finished earlier does not end the wait;
    // it waits up to 20 seconds for a new one and a hidden overlay.
    const qsizetype before = executed.count();
    target->click();
    return QTest::qWaitFor([this, before] { return executed.count() > before && !overlay->isVisible(); }, 20000);
}

QString LiveGrid::lastQuery() const
{
    // The query text is the first argument of the latest queryExecuted signal.
    return executed.isEmpty() ? QString() : executed.last().at(0).toString();
}

QVariant LiveGrid::cell(int row, int column) const
{
    return model->index(row, column).data(Qt::EditRole);
}

void LiveGrid::selectRows(const QList<int>& rows)
{
    QItemSelectionModel* selection = view->selectionModel();
    selection->clearSelection();
    for (int row : rows) {
        // One range covering every column of the row; the current index is then set with NoUpdate
        // so the selection is not reset.
        selection->select(QItemSelection(model->index(row, 0), model->index(row, model->columnCount() - 1)),
                          QItemSelectionModel::Select);
    }
    if (!rows.isEmpty())
        selection->setCurrentIndex(model->index(rows.first(), 0), QItemSelectionModel::NoUpdate);
}

bool LiveGrid::typeIntoSelection(Qt::Key key)
{
    QTest::keyClick(view, key);
    QLineEdit* editor = nullptr;
    // The key opens an editor in the viewport; waiting until it has focus makes sure Return
    // reaches it.
    if (!QTest::qWaitFor([&] { return (editor = view->viewport()->findChild<QLineEdit*>()) && editor->hasFocus(); }))
        return false;
    QTest::keyClick(editor, Qt::Key_Return);
    // Return commits, and the editor's removal shows the edit has ended.
    return QTest::qWaitFor([this] { return !view->viewport()->findChild<QLineEdit*>(); });
}

void LiveGrid::clickColumnMenuButton(int column)
{
    auto* header = qobject_cast<TableColumnHeader*>(view->horizontalHeader());
    if (!header)
        return;
    // The section rectangle is built in viewport coordinates, so menuButtonRect() gives the spot
    // where the header draws the button.
    const QRect section(header->sectionViewportPosition(column), 0, header->sectionSize(column), header->height());
    QTest::mouseClick(header->viewport(), Qt::LeftButton, Qt::NoModifier,
                      TableColumnHeader::menuButtonRect(section).center());
}

bool LiveGrid::invoke(const char* slot)
{
    // Called by name through the meta-object, directly, so private slots can be run; false when no
    // such slot exists.
    if (!QMetaObject::invokeMethod(viewer, slot, Qt::DirectConnection))
        return false;
    return writeEnded();
}

bool LiveGrid::writeEnded(int timeoutMs)
{
    return QTest::qWaitFor([this] { return !viewer->isBusyWithWrite() && !viewer->awaitsTableKey(); }, timeoutMs);
}

} // namespace PelvorTest

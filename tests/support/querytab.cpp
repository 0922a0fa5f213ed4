/*
 * Builds a shown QueryWidget on a DatabaseBridge that is either borrowed or created and connected
 * here, and records every queryExecuted emission of that bridge in a spy. Children of the widget
 * are looked up by object name. A test calls ready or readyAfter first, then run or press to send
 * statements; texts returns what was sent since the last press. The widget is destroyed before an
 * owned bridge.
 */
#include "querytab.h"

#include "testserver.h"

#include "core/databasebridge.h"
#include "grid/querywidget.h"
#include "mainwindow/tabtransferrequests.h"
#include "transfer/exportdialog.h"

#include <QComboBox>
#include <QDeadlineTimer>
#include <QLabel>
#include <QTableView>
#include <QTest>
#include <QToolButton>
#include <QTreeWidget>

namespace PelvorTest {

QueryTab::QueryTab(const QString& database, DatabaseBridge* shared, const QMap<QString, DatabaseBridge*>& others,
                   const QStringList& open)
{
    if (shared) {
        bridge = shared;
    } else {
        bridge = new DatabaseBridge;
        owned = true;
        // On a failed connection the constructor returns with `widget` and `sent` still null, so
        // readyAfter returns false; the other members must not be used then.
        if (!bridge->connectSync(serverConnectionInfo()))
            return;
    }
    sent = std::make_unique<QSignalSpy>(bridge, &DatabaseBridge::queryExecuted);
    QMap<QString, DatabaseBridge*> connections = others;
    // The tab's bridge is always offered as "Server", replacing any entry of that name in
    // `others`.
    connections.insert(QStringLiteral("Server"), bridge);
    widget = std::make_unique<QueryWidget>(bridge, QStringLiteral("Server"), connections, database,
                                           open.isEmpty() ? QStringList{database} : open);
    TabTransferRequests::handle(widget.get());
    widget->resize(900, 600);
    widget->show();
}

QueryTab::~QueryTab()
{
    // The widget was built on the bridge pointer, so it goes first, while an owned bridge still
    // exists.
    widget.reset();
    if (owned)
        delete bridge;
}

QToolButton* QueryTab::button(const char* name) const
{
    return child<QToolButton>(name);
}

QString QueryTab::label() const
{
    return child<QLabel>("pageLabel")->text();
}

QAbstractItemModel* QueryTab::rows() const
{
    return child<QTableView>("resultsView")->model();
}

QString QueryTab::cell(int row, int column) const
{
    return rows()->index(row, column).data().toString();
}

QTreeWidget* QueryTab::log() const
{
    return child<QTreeWidget>("messageTree");
}

QString QueryTab::logMessage(int row) const
{
    const int count = log()->topLevelItemCount();
    // Any negative row means the last row: with 3 rows and row -1 the index is 2. An empty log
    // gives index -1 and so an empty string. Column 1 holds the message text.
    const int index = row < 0 ? count - 1 : row;
    return index >= 0 && index < count ? log()->topLevelItem(index)->text(1) : QString();
}

QList<ExportDialog*> QueryTab::wizards() const
{
    return widget->findChildren<ExportDialog*>();
}

bool QueryTab::ready() const
{
    auto* databases = child<QComboBox>("databaseCombo");
    return QTest::qWaitFor(
        [&] {
            // The empty-name check keeps an empty combo from matching an empty name. The wait
            // gives up after 10 seconds.
            return !widget->currentDatabaseName().isEmpty()
                   && databases->currentText() == widget->currentDatabaseName();
        },
        10000);
}

bool QueryTab::readyAfter(const QString& before)
{
    // Short-circuit order: no widget, then not ready, then a failed `before` each returns false
    // without doing the later steps.
    return widget && ready() && (before.isEmpty() || run(before));
}

bool QueryTab::press(const char* name)
{
    // Clearing the spy makes texts hold only the statements of this press.
    sent->clear();
    button(name)->click();
    QDeadlineTimer deadline(20000);
    // The stop button is treated as busy while it is enabled. It is polled every 10 ms for up to
    // 20 seconds, and the result is false if it is still enabled.
    while (button("stopButton")->isEnabled() && !deadline.hasExpired())
        QTest::qWait(10);
    return !button("stopButton")->isEnabled();
}

bool QueryTab::run(const QString& text)
{
    widget->setQueryText(text);
    return press("runButton");
}

bool QueryTab::choose(const char* comboName, const QString& text)
{
    auto* combo = child<QComboBox>(comboName);
    // The match is exact and case-sensitive; on no match the combo is left as it was.
    const int index = combo->findText(text, Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (index < 0)
        return false;
    combo->setCurrentIndex(index);
    // Qt emits activated only on user interaction, so it is emitted here by hand to mimic a user's
    // pick after the index is set.
    emit combo->activated(index);
    return true;
}

QStringList QueryTab::texts() const
{
    QStringList list;
    // Each recorded emission contributes its first argument as text, in the order sent.
    for (const QList<QVariant>& args : std::as_const(*sent))
        list.append(args.at(0).toString());
    return list;
}

} // namespace PelvorTest

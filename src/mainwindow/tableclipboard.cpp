/*
 * Moves tables between databases through the system clipboard. copyTables runs a TableCopyTask on
 * the pool behind a progress dialog. finishCopy then puts the document on the clipboard as UTF-8
 * bytes or, at the large-document limit and above, writes it to a file and puts only its marker
 * there. pasteTables reads the document back (following a marker to its file), parses it, checks
 * every table, and asks for a name when only one table is pasted. startPaste then runs a
 * TablePasteTask under m_pasteControl, and finishPaste reports how it ended. m_copying and
 * m_pasting each allow one run at a time, and m_verdict caches clipboardHasTables until the
 * clipboard changes.
 */
#include "mainwindow/tableclipboard.h"

#include "core/countedtext.h"
#include "core/databasebridge.h"
#include "core/futurecontinuation.h"
#include "core/schemastatement.h"
#include "core/taskpool.h"
#include "mainwindow/tableclipboarddocument.h"
#include "mainwindow/tableclipboardfile.h"
#include "mainwindow/tablecopytask.h"
#include "mainwindow/tablepastetask.h"
#include "transfer/taskcontrol.h"
#include "transfer/taskrunner.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QInputDialog>
#include <QLabel>
#include <QMessageBox>
#include <QMimeData>
#include <QProgressDialog>
#include <QWidget>
#include <QtConcurrent/QtConcurrentRun>

#include <memory>

namespace {

const QString pasteErrorTitle = QStringLiteral("Paste Error");
// The MIME type under which the document is both stored and read back as raw bytes.
const QString textPlain = QStringLiteral("text/plain");

// The clipboard's text as UTF-8, without a detour through UTF-16 when the
// clipboard holds bytes already.
QByteArray clipboardText()
{
    // No MIME object, or one without text, gives an empty array, which callers take as nothing to
    // paste.
    const QMimeData* mime = QGuiApplication::clipboard()->mimeData();
    if (!mime || !mime->hasText())
        return QByteArray();
    const QByteArray bytes = mime->data(textPlain);
    // When text/plain yields no bytes, the clipboard's string is converted to UTF-8 instead.
    return bytes.isEmpty() ? mime->text().toUtf8() : bytes;
}

// A progress dialog that the task's progress reaches through queued calls.
QProgressDialog* makeProgressDialog(QWidget* parent, const QString& label, int maximum)
{
    auto* progress = new QProgressDialog(label, QStringLiteral("Cancel"), 0, maximum, parent);
    // Window modal: it blocks input to its parent window while shown.
    progress->setWindowModality(Qt::WindowModal);
    progress->setMinimumDuration(0);
    // Neither closing nor resetting at the maximum, so only the finish handlers decide when the
    // dialog goes away.
    progress->setAutoClose(false);
    progress->setAutoReset(false);
    progress->setValue(0);
    return progress;
}

// The dialog's property that keeps the step its label shows, below which
// a wait is told.
const char* const stepProperty = "progressStep";

// Posts a progress step to the dialog's thread; dropped once it is gone.
void postProgress(QProgressDialog* dialog, int value, const QString& label)
{
    // The dialog may be deleted before the queued call runs; the QPointer then turns that call
    // into a no-op.
    const QPointer<QProgressDialog> guarded(dialog);
    // Queued with the dialog as context, so the widget is touched only in the dialog's thread and
    // never on the pool thread that reports progress.
    QMetaObject::invokeMethod(
        dialog,
        [guarded, value, label] {
            if (!guarded)
                return;
            // The label is kept in the step property as well, so the waitChanged handler can put a
            // wait's text below the current step.
            guarded->setProperty(stepProperty, label);
            guarded->setLabelText(label);
            guarded->setValue(value);
        },
        Qt::QueuedConnection);
}

// The first free name for a pasted table, looked up on the pool; `name`
// when the connection cannot be used.
QFuture<QString> proposeTableName(DatabaseBridge* bridge, const QString& database, const QString& name)
{
    // When the bridge cannot be used, the given name comes back at once as a ready future.
    DatabaseBridge::UseGuard use = bridge->acquireUse();
    if (!use)
        return QtFuture::makeReadyFuture(name);
    // The guard is captured by value, so it lives as long as the lookup's lambda on the background
    // pool.
    return QtConcurrent::run(backgroundTaskPool(), [use, database, name] {
        return TablePasteTask::freeTableName(use.bridge()->programSession(), database, name);
    });
}

} // namespace

TableClipboard::TableClipboard(QWidget* window)
    : QObject(window)
    , m_window(window)
    , m_pasteControl(new TaskControl(this))
{
    // Any clipboard change, from this program or another, drops the cached verdict, so the next
    // clipboardHasTables call parses again.
    connect(QGuiApplication::clipboard(), &QClipboard::dataChanged, this, [this] { m_verdict = -1; });
}

bool TableClipboard::copyTables(const QString& database, const QStringList& tables, DatabaseBridge* bridge)
{
    // Without tables or a bridge nothing starts and no signal is emitted.
    if (tables.isEmpty() || !bridge)
        return false;
    if (m_copying) {
        // One copy at a time: the new one is refused, and said so.
        emit statusMessage(QStringLiteral("Tables are still being copied: the new copy was not started."));
        return false;
    }
    DatabaseBridge::UseGuard use = bridge->acquireUse();
    // A bridge that cannot be used refuses quietly, before m_copying is set.
    if (!use)
        return false;

    m_copying = true;
    const int count = int(tables.size());
    // The task owns the guard from here on; it is shared because both the Cancel connection and
    // startTask hold it.
    auto task = std::make_shared<TableCopyTask>(std::move(use), database, tables);
    QProgressDialog* progress = makeProgressDialog(m_window, QStringLiteral("Preparing to copy tables..."), count);
    progress->show();
    // index is zero-based: table index 0 of 3 named orders reads 'Copying table 1/3: orders...'.
    task->setProgressCallback([progress, count](int index, const QString& table) {
        postProgress(progress, index,
                     QStringLiteral("Copying table %1/%2: %3...").arg(index + 1).arg(count).arg(table));
    });
    // Cancel only asks the task to stop; the dialog stays until the result arrives.
    connect(progress, &QProgressDialog::canceled, this, [task] { task->cancel(); });

    startTask(this, task, [this, progress](const TableCopyTask::Result& result) {
        // The dialog's connections to this object are cut first, so a late Cancel cannot reach a
        // task that has already ended.
        progress->disconnect(this);
        progress->hide();
        progress->deleteLater();
        finishCopy(result);
    });
    return true;
}

void TableClipboard::finishCopy(const TableCopyTask::Result& result)
{
    // Cleared first, so every path below allows a new copy.
    m_copying = false;
    const QByteArray& document = result.document;
    const int tableCount = result.tableCount;
    const QString copiedTables = countedText(tableCount, QStringLiteral("table"), QStringLiteral("tables"));
    // Checked in order: cancelled, then an error, then no tables at all; each emits
    // copyFinished(false).
    if (result.cancelled) {
        emit statusMessage(QStringLiteral("Copy cancelled."));
        emit copyFinished(false);
        return;
    }
    if (!result.error.isEmpty()) {
        // The clipboard keeps what it had.
        QMessageBox::critical(m_window, QStringLiteral("Copy Error"), result.error, QMessageBox::Ok);
        emit copyFinished(false);
        return;
    }
    // Neither cancelled nor failed, yet no table came out: the user is warned and the clipboard
    // keeps what it had.
    if (tableCount == 0) {
        QMessageBox::warning(m_window, QStringLiteral("Copy Error"), QStringLiteral("Failed to copy any tables."),
                             QMessageBox::Ok);
        emit copyFinished(false);
        return;
    }

    // A document of exactly the limit takes the file path; with the default 50 MiB limit, a 60 MiB
    // document is written to the file.
    if (document.size() < m_largeDocumentLimit) {
        // Handed over as UTF-8 bytes: turned into text only when another
        // program asks for it.
        auto* mime = new QMimeData;
        mime->setData(textPlain, document);
        // The clipboard takes ownership of the QMimeData object.
        QGuiApplication::clipboard()->setMimeData(mime);
        emit statusMessage(QStringLiteral("Copied %1 to clipboard.").arg(copiedTables));
        emit copyFinished(true);
        return;
    }

    QString error;
    // When the file cannot be written, the clipboard keeps what it had.
    if (!TableClipboardFile::write(document, &error)) {
        QMessageBox::warning(m_window, QStringLiteral("Copy Error"),
                             QStringLiteral("Failed to create temporary file for large data.") + QLatin1Char('\n')
                                 + error,
                             QMessageBox::Ok);
        emit copyFinished(false);
        return;
    }
    // Only the marker naming the file goes on the clipboard; readDocument and clipboardHasTables
    // follow it back to the file.
    QGuiApplication::clipboard()->setText(TableClipboardFile::markerFor(TableClipboardFile::filePath()));
    // Megabytes with two decimals: 62914560 bytes gives '60.00'.
    const QString megabytes = QString::number(double(document.size()) / 1024.0 / 1024.0, 'f', 2);
    emit statusMessage(
        QStringLiteral("Copied %1 (using temp file due to size: %2 MB)").arg(copiedTables, megabytes));
    // copyFinished is emitted before the information box, which blocks until it is dismissed.
    emit copyFinished(true);
    QMessageBox::information(
        m_window, QStringLiteral("Copy Complete"),
        QStringLiteral("Copied %1.\n\nData size: %2 MB\nUsing temporary file due to clipboard size limit.")
            .arg(copiedTables, megabytes),
        QMessageBox::Ok);
}

// Fills document with the clipboard's table document and returns whether there is one to parse.
// Plain text is returned as it is; a marker is replaced by its file's contents, with a box when
// the file is missing or unreadable.
bool TableClipboard::readDocument(QByteArray* document)
{
    *document = clipboardText();
    if (document->isEmpty())
        return false;
    if (!TableClipboardFile::isMarker(*document))
        return true;
    const QString marker = QString::fromUtf8(*document);
    // Cleared so that a failed read cannot leave the marker standing in as the document.
    document->clear();
    switch (TableClipboardFile::read(marker, document)) {
    case TableClipboardFile::ReadStatus::Ok:
        return true;
    case TableClipboardFile::ReadStatus::Missing:
        QMessageBox::warning(m_window, pasteErrorTitle,
                             QStringLiteral("Temporary clipboard file not found. Data may have been cleared."),
                             QMessageBox::Ok);
        return false;
    case TableClipboardFile::ReadStatus::Unreadable:
        // Unreadable falls through to the shared box below the switch.
        break;
    }
    QMessageBox::warning(m_window, pasteErrorTitle, QStringLiteral("Failed to read temporary clipboard file."),
                         QMessageBox::Ok);
    return false;
}

void TableClipboard::pasteTables(const QString& database, DatabaseBridge* bridge, std::function<void()> pasted)
{
    // With no bridge, or with a paste already under way, this does nothing.
    if (!bridge || m_pasting)
        return;
    QByteArray document;
    if (!readDocument(&document))
        return;

    QList<ClipboardTable> tables;
    switch (TableClipboardDocument::parse(document, &tables)) {
    case TableClipboardDocument::Status::Ok:
        break;
    case TableClipboardDocument::Status::NotJson:
        QMessageBox::warning(m_window, pasteErrorTitle,
                             QStringLiteral("Clipboard does not contain valid table data (JSON)."), QMessageBox::Ok);
        return;
    case TableClipboardDocument::Status::NotTableData:
        QMessageBox::warning(m_window, pasteErrorTitle, QStringLiteral("Clipboard data is not a valid Pelvor object."),
                             QMessageBox::Ok);
        return;
    }
    // The raw document is dropped once it is parsed; only the parsed tables go on.
    document.clear();
    // A valid document without tables ends the paste here, with no box.
    if (tables.isEmpty())
        return;

    // The bridge can go away during the modal questions below; the QPointer is checked after them.
    const QPointer<DatabaseBridge> guardedBridge(bridge);
    const int count = int(tables.size());
    // Only several tables are confirmed here; a single table is confirmed through its name dialog
    // instead.
    if (count > 1
        && QMessageBox::question(m_window, QStringLiteral("Paste Tables"),
                                 QStringLiteral("Are you sure you want to paste %1 tables into database '%2'?")
                                     .arg(count)
                                     .arg(database),
                                 QMessageBox::Yes | QMessageBox::No)
               != QMessageBox::Yes)
        return;

    // Every table is checked before anything is sent.
    QList<TablePasteTask::Table> plan;
    plan.reserve(count);
    for (const ClipboardTable& table : std::as_const(tables)) {
        const QString definition = TableClipboardDocument::tableDefinition(table.createSql);
        // A table whose statement gives no definition stops the whole paste with a box, before
        // anything reaches the server.
        if (definition.isEmpty()) {
            QMessageBox::critical(m_window, pasteErrorTitle,
                                  QStringLiteral("Invalid CREATE TABLE statement for ") + table.name, QMessageBox::Ok);
            return;
        }
        plan.append({table, definition, QString()});
    }
    tables.clear();
    // Checked after the questions, because the connection may have gone while they were open.
    if (!guardedBridge)
        return;

    // One paste at a time, from here to its end.
    m_pasting = true;
    // Several tables are pasted under their own names straight away; a single table first gets a
    // free name looked up on the server.
    if (count > 1)
        return startPaste(database, guardedBridge, std::move(plan), std::move(pasted));
    const QString name = plan.first().source.name;
    // m_pasting stays set while the name is looked up and the dialog is open, so a second paste is
    // refused meanwhile.
    whenFinished(this, proposeTableName(guardedBridge, database, name),
                 [this, database, guardedBridge, plan = std::move(plan), pasted = std::move(pasted)](
                     const QString& proposed) mutable {
                     const ClipboardTable& table = plan.first().source;
                     bool ok = false;
                     const QString name = QInputDialog::getText(
                         m_window, QStringLiteral("Paste Table"),
                         QStringLiteral("Paste table '%1' (%2 rows) as:").arg(table.name).arg(table.rows.size()),
                         QLineEdit::Normal, proposed.isEmpty() ? table.name : proposed, &ok);
                     // Cancel or an empty name clears m_pasting and ends the paste with a box;
                     // nothing was sent.
                     if (!ok || name.isEmpty()) {
                         m_pasting = false;
                         QMessageBox::critical(m_window, pasteErrorTitle, QStringLiteral("Paste cancelled."),
                                               QMessageBox::Ok);
                         return;
                     }
                     plan.first().name = name;
                     // guardedBridge is null here if the bridge went while the dialog was open;
                     // startPaste handles that.
                     startPaste(database, guardedBridge, std::move(plan), std::move(pasted));
                 });
}

void TableClipboard::startPaste(const QString& database, DatabaseBridge* bridge, QList<TablePasteTask::Table> plan,
                                std::function<void()> pasted)
{
    // A null bridge gives an empty guard, so both cases end here and clear the flag that
    // pasteTables set.
    DatabaseBridge::UseGuard use = bridge ? bridge->acquireUse() : DatabaseBridge::UseGuard();
    if (!use) {
        m_pasting = false;
        return;
    }
    const int count = int(plan.size());
    auto task = std::make_shared<TablePasteTask>(std::move(use), database, plan);
    plan.clear();
    // Held through a QPointer, so the finish handler can tell whether the dialog still exists.
    const QPointer<QProgressDialog> progress =
        makeProgressDialog(m_window, QStringLiteral("Pasting tables..."), count);
    task->setProgressCallback([progress](int index, const QString& table) {
        postProgress(progress, index, QStringLiteral("Pasting ") + table + QStringLiteral("..."));
    });
    // A wait's text wraps under the step rather than widening the dialog.
    auto* label = new QLabel(progress->labelText());
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignCenter);
    label->setMinimumWidth(420);
    progress->setLabel(label);
    // The first step is the label's starting text, so a wait that comes before any progress still
    // shows under it.
    progress->setProperty(stepProperty, progress->labelText());
    // Cancel goes to the task control's stop request, which also reaches a statement that is
    // waiting.
    connect(progress, &QProgressDialog::canceled, m_pasteControl, &TaskControl::requestStop);
    // What the paste's session waits for, below its step, while it waits.
    connect(m_pasteControl, &TaskControl::waitChanged, progress, [progress = progress.data()](const QString& wait) {
        const QString step = progress->property(stepProperty).toString();
        // An empty wait restores the bare step; otherwise the wait is shown after a blank line,
        // e.g. 'Pasting orders...' and then the wait's text.
        progress->setLabelText(wait.isEmpty() ? step : step + QStringLiteral("\n\n") + wait);
    });
    progress->show();

    m_pasteControl->start(task, [this, progress, count, pasted = std::move(pasted)](const TablePasteTask::Result& result) {
        // m_pasting is cleared before finishPaste shows its boxes.
        m_pasting = false;
        if (progress) {
            // Connections to this object are cut, then the dialog is deleted at once rather than
            // later.
            progress->disconnect(this);
            progress->setValue(count);
            delete progress.data();
        }
        // pasted runs only when finishPaste reports that every table was pasted.
        if (finishPaste(result) && pasted)
            pasted();
    });
}

bool TableClipboard::finishPaste(const TablePasteTask::Result& result)
{
    if (!result.ok) {
        QString text = result.error;
        // Both lists empty means the paste was fully undone; both lists can add their own
        // paragraph to the same box.
        if (result.leftBehind.isEmpty() && result.mayBeLeft.isEmpty())
            text += QStringLiteral("\n\nNothing of this paste was kept.");
        if (!result.leftBehind.isEmpty())
            text += QStringLiteral("\n\nThese tables of this paste could not be removed again: ")
                    + result.leftBehind.join(QStringLiteral(", "));
        if (!result.mayBeLeft.isEmpty())
            text += QStringLiteral("\n\nThe answer to creating these tables was lost, so this paste may have made "
                                   "them; the server holds them now (or could not be asked), and they were left as "
                                   "they are: ")
                    + result.mayBeLeft.join(QStringLiteral(", "));
        QMessageBox::critical(m_window, pasteErrorTitle, text, QMessageBox::Ok);
        return false;
    }
    emit statusMessage(QStringLiteral("Pasted %1.").arg(countedText(result.pasted, QStringLiteral("table"), QStringLiteral("tables"))));
    // Foreign keys and server warnings each get their own box after the status, and the paste
    // still counts as done.
    if (!result.foreignKeysLeftOut.isEmpty()) {
        // Pasted, but without the foreign keys whose tables are not there.
        QMessageBox::warning(m_window, QStringLiteral("Pasted without Some Foreign Keys"),
                             QStringLiteral("The tables were pasted without these foreign keys, which refer to tables "
                                            "the target does not hold:\n\n")
                                 + result.foreignKeysLeftOut.join(QLatin1Char('\n')),
                             QMessageBox::Ok);
    }
    if (result.warningCount > 0) {
        // Pasted, but the server adjusted values on the way.
        QMessageBox::warning(m_window, QStringLiteral("Pasted with Warnings"),
                             writeWarningsText(QStringLiteral("The tables were pasted"), result.warningCount,
                                               result.warnings),
                             QMessageBox::Ok);
    }
    return true;
}

bool TableClipboard::clipboardHasTables()
{
    const QByteArray text = clipboardText();
    if (text.isEmpty())
        return false;
    // A file can go without the clipboard changing: looked at every time.
    if (TableClipboardFile::isMarker(text))
        return TableClipboardFile::exists(QString::fromUtf8(text));
    // Parsed only when no verdict is cached; the outcome is stored as 1 or 0 until the clipboard
    // changes.
    if (m_verdict < 0) {
        QList<ClipboardTable> tables;
        m_verdict = TableClipboardDocument::parse(text, &tables) == TableClipboardDocument::Status::Ok;
    }
    return m_verdict == 1;
}

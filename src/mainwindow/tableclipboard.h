#pragma once

#include "mainwindow/tablecopytask.h"
#include "mainwindow/tablepastetask.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>

class DatabaseBridge;
class QWidget;
class TaskControl;

// Copies tables (structure and every row) to the system clipboard and pastes
// them into a database, of the same connection or another one. Copying runs
// on the pool behind a progress dialog; a document of the large-document
// limit or more goes to a private file, with a marker on the clipboard.
// Pasting runs on the pool too: its progress dialog says what the paste's
// session waits for (a lock a query tab holds, say), and its Cancel stops
// the paste, a statement that waits included.
class TableClipboard : public QObject
{
    Q_OBJECT

public:
    static constexpr qsizetype defaultLargeDocumentLimit = 52428800; // 50 MiB

    // Dialogs and boxes are parented to `window`.
    explicit TableClipboard(QWidget* window);

    // Starts copying and returns at once; copyFinished tells the outcome.
    // False when nothing was started (no tables, no connection).
    bool copyTables(const QString& database, const QStringList& tables, DatabaseBridge* bridge);
    // Pastes the clipboard's tables into `database`, after its questions;
    // returns while the paste runs (behind a progress dialog), which tells
    // its outcome in boxes and the status when it has ended. `pasted` runs
    // then only when every table was pasted and committed. One paste at a
    // time: another one asked for meanwhile does nothing.
    void pasteTables(const QString& database, DatabaseBridge* bridge, std::function<void()> pasted = {});
    // Whether the clipboard holds what pasteTables would take. Kept until
    // the clipboard changes.
    bool clipboardHasTables();

    bool isCopying() const { return m_copying; }
    // From the paste's first question that needs the server to its end.
    bool isPasting() const { return m_pasting; }
    void setLargeDocumentLimit(qsizetype bytes) { m_largeDocumentLimit = bytes; }

signals:
    void statusMessage(QString message);
    void copyFinished(bool copied);

private:
    void finishCopy(const TableCopyTask::Result& result);
    bool readDocument(QByteArray* document);
    void startPaste(const QString& database, DatabaseBridge* bridge, QList<TablePasteTask::Table> plan,
                    std::function<void()> pasted);
    // The boxes and status after a paste; true when every table was pasted.
    bool finishPaste(const TablePasteTask::Result& result);

    QPointer<QWidget> m_window;
    TaskControl* m_pasteControl = nullptr;
    qsizetype m_largeDocumentLimit = defaultLargeDocumentLimit;
    bool m_copying = false;
    bool m_pasting = false;
    int m_verdict = -1; // clipboardHasTables: -1 unknown, else 0 or 1
};

#pragma once

#include "mainwindow/tablecopytask.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

class DatabaseBridge;
class QWidget;

// Copies tables (structure and every row) to the system clipboard and pastes
// them into a database, of the same connection or another one. Copying runs
// on the pool behind a progress dialog; a document of the large-document
// limit or more goes to a private file, with a marker on the clipboard.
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
    // Pastes the clipboard's tables into `database`; returns once done. True
    // only when every table was pasted and committed.
    bool pasteTables(const QString& database, DatabaseBridge* bridge);
    // Whether the clipboard holds what pasteTables would take. Kept until
    // the clipboard changes.
    bool clipboardHasTables();

    bool isCopying() const { return m_copying; }
    void setLargeDocumentLimit(qsizetype bytes) { m_largeDocumentLimit = bytes; }

signals:
    void statusMessage(QString message);
    void copyFinished(bool copied);

private:
    void finishCopy(const TableCopyTask::Result& result);
    bool readDocument(QByteArray* document);

    QPointer<QWidget> m_window;
    qsizetype m_largeDocumentLimit = defaultLargeDocumentLimit;
    bool m_copying = false;
    int m_verdict = -1; // clipboardHasTables: -1 unknown, else 0 or 1
};

#pragma once

#include "bridgefixture.h"
#include "cuttingproxy.h"
#include "dumpfixture.h"
#include "heldlock.h"
#include "testserver.h"
#include "modalresponder.h"
#include "scriptwindow.h"
#include "serverglobal.h"
#include "transferdialogtesting.h"

#include "core/databasebridge.h"
#include "sqltext/sqlquoting.h"
#include "transfer/executesqldialog.h"
#include "transfer/sqldumptask.h"
#include "transfer/sqlscripttask.h"

#include <QElapsedTimer>
#include <QFile>
#include <QMessageBox>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScopeGuard>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtConcurrent>

#include <memory>
#include <utility>

using PelvorTest::AdminConnection;
using PelvorTest::ScratchDatabase;

// What the tests of the SQL script window share: running the window over a
// file to its end, and a folder of script files for each test.

using Run = PelvorTest::ScriptWindowRun;
using PelvorTest::runScriptWindow;

// Runs the window over `file` to its end.
inline Run runWindow(ExecuteSqlDialog& dialog, const QString& file)
{
    return runScriptWindow(dialog, file);
}

// The window run over `file` into `database` on a connection of its own.
inline Run runScript(const QString& database, const QString& file)
{
    auto bridge = PelvorTest::connectedBridge();
    if (file.isEmpty() || !bridge)
        return Run();
    ExecuteSqlDialog dialog(database, bridge.get());
    return runWindow(dialog, file);
}

inline const QString strictMode = QStringLiteral("STRICT_TRANS_TABLES,ERROR_FOR_DIVISION_BY_ZERO");

// A test's own folder, made new by each test's init(), for the scripts it runs.
struct ScriptFiles
{
    QString writeScript(const QString& name, const QByteArray& bytes);

    std::unique_ptr<QTemporaryDir> m_dir;
};

inline QString ScriptFiles::writeScript(const QString& name, const QByteArray& bytes)
{
    const QString path = m_dir->filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        return QString();
    return path;
}

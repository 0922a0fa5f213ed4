/*
 * Provides the two data rows and the folder setup for tests of where a file dialog starts, with or
 * without a documents folder under the test home.
 */
#include "testdocumentsfolder.h"

#include <QDir>
#include <QStandardPaths>
#include <QTest>

namespace PelvorTest {

namespace {

QString documentsPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
}

} // namespace

void addDocumentsFolderRows()
{
    QTest::addColumn<bool>("documentsExist");
    QTest::newRow("documents folder") << true;
    QTest::newRow("no documents folder: home") << false;
}

QString prepareDocumentsFolder(bool exists)
{
    const QString documents = documentsPath();
    // Inside the test home, never a real user's folder.
    if (!documents.startsWith(QDir::homePath() + QLatin1Char('/')))
        qFatal("the documents folder %s is outside the test home", qPrintable(documents));
    if (exists)
        QDir().mkpath(documents);
    else
        removeDocumentsFolder();
    return exists ? documents : QDir::homePath();
}

void removeDocumentsFolder()
{
    QDir(documentsPath()).removeRecursively();
}

} // namespace PelvorTest

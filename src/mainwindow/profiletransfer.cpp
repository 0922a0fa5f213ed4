/*
 * Runs the import and export of profile files through dialogs over `parent`: a file dialog, a
 * password dialog, the slow read or sealing inside runWhileBusy, and a message box when something
 * fails. Import reads the file's contents first and hands them to store->takeProfileFile, which
 * also reports the file's form. Export builds the bytes from the profiles and writes them through
 * store. In both, the password is wiped as soon as the slow step is over.
 */
#include "mainwindow/profiletransfer.h"

#include "core/appsettings.h"
#include "core/connectionmanager.h"
#include "core/documentsfolder.h"
#include "core/secretwipe.h"
#include "mainwindow/profilepassworddialog.h"
#include "widgets/busywait.h"

#include <QDate>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QScopeGuard>
#include <QStandardPaths>

ProfileTransfer::ProfileTransfer(QWidget* parent, ConnectionManager* store)
    : parent(parent)
    , store(store)
{
}

ProfileTransfer::Imported ProfileTransfer::importProfiles()
{
    // The folder used last, kept under the profile folder settings, or the desktop when none is
    // stored yet.
    const QString startFolder =
        AppSettings::profileFolderScope()
            .value(QLatin1String(AppSettings::lastProfileDirKey),
                   QStandardPaths::writableLocation(QStandardPaths::DesktopLocation))
            .toString();
    const QString path = QFileDialog::getOpenFileName(parent, QStringLiteral("Import Profiles"), startFolder,
                                                      QStringLiteral("Pelvor Profile (*.pelvor);;All Files (*)"));
    if (path.isEmpty())
        return {};
    // Stored before the password is asked, so the folder is remembered even when the user then
    // cancels or the file cannot be read.
    AppSettings::profileFolderScope().setValue(QLatin1String(AppSettings::lastProfileDirKey),
                                               QFileInfo(path).absolutePath());

    ProfilePasswordDialog dialog(ProfilePasswordDialog::Import, parent);
    if (dialog.exec() != QDialog::Accepted)
        return {};
    QString password = dialog.takePassword();

    // Opening a sealed file takes a second of deliberate work, off this
    // thread.
    ConnectionManager::FileContents contents;
    runWhileBusy([&] { contents = ConnectionManager::readProfileFile(path, password); });
    wipeSecret(password);
    // Starts as Unreadable; takeProfileFile reports the file's form through the pointer.
    ConnectionManager::FileForm form = ConnectionManager::FileForm::Unreadable;
    const QList<ConnectionInfo> profiles = store->takeProfileFile(path, contents, &form);
    // A broken seal gets its own message; every other failure falls through to the empty-list
    // check below.
    if (form == ConnectionManager::FileForm::SealBroken) {
        QMessageBox::warning(parent, QStringLiteral("Import"),
                             QStringLiteral("Could not open the profile file: wrong password or damaged file."),
                             QMessageBox::Ok);
        return {};
    }
    if (profiles.isEmpty()) {
        QMessageBox::warning(parent, QStringLiteral("Import"), QStringLiteral("No profiles found or incorrect password."),
                             QMessageBox::Ok);
        return {};
    }
    // wasSealed is true only for the Sealed form; plain or first-form files report false.
    return {profiles, form == ConnectionManager::FileForm::Sealed};
}

ProfileTransfer::ExportResult ProfileTransfer::exportProfiles(const QList<ConnectionInfo>& profiles)
{
    ProfilePasswordDialog dialog(ProfilePasswordDialog::Export, parent);
    if (dialog.exec() != QDialog::Accepted)
        return ExportResult::Cancelled;
    QString password = dialog.takePassword();
    // The guard wipes the password on every return, including a cancel in the save dialog; the
    // explicit wipe below clears it before the write.
    const auto wipe = qScopeGuard([&] { wipeSecret(password); });

    const QString path = QFileDialog::getSaveFileName(parent, QStringLiteral("Export Profiles"), proposedExportPath(),
                                                      QStringLiteral("Pelvor Profile (*.pelvor)"));
    if (path.isEmpty())
        return ExportResult::Cancelled;

    // Sealing takes a second of deliberate work, off this thread.
    QByteArray bytes;
    runWhileBusy([&] { bytes = ConnectionManager::profileFileBytes(profiles, password); });
    wipeSecret(password);
    // A failed write shows an error box and returns Failed; the caller tells Cancelled, Failed and
    // Written apart.
    if (!store->writeProfileFile(path, bytes)) {
        QMessageBox::critical(parent, QStringLiteral("Error"), QStringLiteral("Failed to export profiles."),
                              QMessageBox::Ok);
        return ExportResult::Failed;
    }
    return ExportResult::Written;
}

QString ProfileTransfer::proposedExportPath()
{
    // The date comes from QDate::currentDate, so the proposed name follows the local calendar day.
    return documentsFolder() + QLatin1Char('/') + QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd"))
           + QStringLiteral("-profiles.pelvor");
}

#include "mainwindow/profiletransfer.h"

#include "core/appsettings.h"
#include "core/connectionmanager.h"
#include "core/documentsfolder.h"
#include "mainwindow/profilepassworddialog.h"

#include <QDate>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMessageBox>
#include <QStandardPaths>

ProfileTransfer::ProfileTransfer(QWidget* parent, ConnectionManager* store)
    : parent(parent)
    , store(store)
{
}

ProfileTransfer::Imported ProfileTransfer::importProfiles()
{
    const QString startFolder =
        AppSettings::profileFolderScope()
            .value(QLatin1String(AppSettings::lastProfileDirKey),
                   QStandardPaths::writableLocation(QStandardPaths::DesktopLocation))
            .toString();
    const QString path = QFileDialog::getOpenFileName(parent, QStringLiteral("Import Profiles"), startFolder,
                                                      QStringLiteral("Pelvor Profile (*.pelvor);;All Files (*)"));
    if (path.isEmpty())
        return {};
    AppSettings::profileFolderScope().setValue(QLatin1String(AppSettings::lastProfileDirKey),
                                               QFileInfo(path).absolutePath());

    ProfilePasswordDialog dialog(ProfilePasswordDialog::Import, parent);
    if (dialog.exec() != QDialog::Accepted)
        return {};

    ConnectionManager::FileForm form = ConnectionManager::FileForm::Unreadable;
    // Opening a sealed file takes a second of deliberate work.
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    const QList<ConnectionInfo> profiles = store->loadConnectionsFromFile(path, dialog.password(), &form);
    QGuiApplication::restoreOverrideCursor();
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
    return {profiles, form == ConnectionManager::FileForm::Sealed};
}

ProfileTransfer::ExportResult ProfileTransfer::exportProfiles(const QList<ConnectionInfo>& profiles)
{
    ProfilePasswordDialog dialog(ProfilePasswordDialog::Export, parent);
    if (dialog.exec() != QDialog::Accepted)
        return ExportResult::Cancelled;

    const QString path = QFileDialog::getSaveFileName(parent, QStringLiteral("Export Profiles"), proposedExportPath(),
                                                      QStringLiteral("Pelvor Profile (*.pelvor)"));
    if (path.isEmpty())
        return ExportResult::Cancelled;

    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    const bool written = store->saveConnectionsToFile(profiles, path, dialog.password());
    QGuiApplication::restoreOverrideCursor();
    if (!written) {
        QMessageBox::critical(parent, QStringLiteral("Error"), QStringLiteral("Failed to export profiles."),
                              QMessageBox::Ok);
        return ExportResult::Failed;
    }
    return ExportResult::Written;
}

QString ProfileTransfer::proposedExportPath()
{
    return documentsFolder() + QLatin1Char('/') + QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd"))
           + QStringLiteral("-profiles.pelvor");
}

#include "mainwindow/profiletransfer.h"

#include "core/appsettings.h"
#include "core/connectionmanager.h"
#include "mainwindow/profilepassworddialog.h"

#include <QDate>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QStandardPaths>

ProfileTransfer::ProfileTransfer(QWidget* parent)
    : parent(parent)
{
}

QList<ConnectionInfo> ProfileTransfer::importProfiles()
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

    ConnectionManager store;
    const QList<ConnectionInfo> profiles = store.loadConnectionsFromFile(path, dialog.password());
    if (profiles.isEmpty()) {
        QMessageBox::warning(parent, QStringLiteral("Import"), QStringLiteral("No profiles found or incorrect password."),
                             QMessageBox::Ok);
    }
    return profiles;
}

ProfileTransfer::ExportResult ProfileTransfer::exportProfiles(const QList<ConnectionInfo>& profiles)
{
    ProfilePasswordDialog dialog(ProfilePasswordDialog::Export, parent);
    if (dialog.exec() != QDialog::Accepted)
        return ExportResult::Cancelled;

    const QString path = QFileDialog::getSaveFileName(parent, QStringLiteral("Export Profiles"), proposedExportName(),
                                                      QStringLiteral("Pelvor Profile (*.pelvor)"));
    if (path.isEmpty())
        return ExportResult::Cancelled;

    ConnectionManager store;
    if (!store.saveConnectionsToFile(profiles, path, dialog.password())) {
        QMessageBox::critical(parent, QStringLiteral("Error"), QStringLiteral("Failed to export profiles."),
                              QMessageBox::Ok);
        return ExportResult::Failed;
    }
    return ExportResult::Written;
}

QString ProfileTransfer::proposedExportName()
{
    return QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral("-profiles.pelvor");
}

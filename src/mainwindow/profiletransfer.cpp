#include "mainwindow/profiletransfer.h"

#include "core/appsettings.h"
#include "core/connectionmanager.h"
#include "core/documentsfolder.h"
#include "core/secretwipe.h"
#include "mainwindow/busycommand.h"
#include "mainwindow/profilepassworddialog.h"

#include <QDate>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QScopeGuard>
#include <QStandardPaths>

#include <memory>

ProfileTransfer::ProfileTransfer(QWidget* parent, ConnectionManager* store)
    : parent(parent)
    , store(store)
{
}

void ProfileTransfer::importProfiles(std::function<void(const Imported& imported)> done)
{
    const QString startFolder =
        AppSettings::profileFolderScope()
            .value(QLatin1String(AppSettings::lastProfileDirKey),
                   QStandardPaths::writableLocation(QStandardPaths::DesktopLocation))
            .toString();
    const QString path = QFileDialog::getOpenFileName(parent, QStringLiteral("Import Profiles"), startFolder,
                                                      QStringLiteral("Pelvor Profile (*.pelvor);;All Files (*)"));
    if (path.isEmpty())
        return;
    AppSettings::profileFolderScope().setValue(QLatin1String(AppSettings::lastProfileDirKey),
                                               QFileInfo(path).absolutePath());

    ProfilePasswordDialog dialog(ProfilePasswordDialog::Import, parent);
    if (dialog.exec() != QDialog::Accepted)
        return;
    auto password = std::make_shared<QString>(dialog.takePassword());

    // Opening a sealed file takes a second of deliberate work, off this
    // thread.
    auto contents = std::make_shared<ConnectionManager::FileContents>();
    runBusyCommand(
        parent,
        [path, password, contents] {
            *contents = ConnectionManager::readProfileFile(path, *password);
            wipeSecret(*password);
        },
        [parent = parent, store = store, path, contents, done = std::move(done)] {
            ConnectionManager::FileForm form = ConnectionManager::FileForm::Unreadable;
            const QList<ConnectionInfo> profiles = store->takeProfileFile(path, *contents, &form);
            if (form == ConnectionManager::FileForm::SealBroken) {
                QMessageBox::warning(parent, QStringLiteral("Import"),
                                     QStringLiteral("Could not open the profile file: wrong password or damaged file."),
                                     QMessageBox::Ok);
                return;
            }
            if (profiles.isEmpty()) {
                QMessageBox::warning(parent, QStringLiteral("Import"),
                                     QStringLiteral("No profiles found or incorrect password."), QMessageBox::Ok);
                return;
            }
            done({profiles, form == ConnectionManager::FileForm::Sealed});
        });
}

void ProfileTransfer::exportProfiles(const QList<ConnectionInfo>& profiles, std::function<void()> written)
{
    ProfilePasswordDialog dialog(ProfilePasswordDialog::Export, parent);
    if (dialog.exec() != QDialog::Accepted)
        return;
    auto password = std::make_shared<QString>(dialog.takePassword());
    auto wipe = qScopeGuard([password] { wipeSecret(*password); });

    const QString path = QFileDialog::getSaveFileName(parent, QStringLiteral("Export Profiles"), proposedExportPath(),
                                                      QStringLiteral("Pelvor Profile (*.pelvor)"));
    if (path.isEmpty())
        return;

    // Sealing takes a second of deliberate work, off this thread, which
    // wipes the password once it is done with it.
    wipe.dismiss();
    auto bytes = std::make_shared<QByteArray>();
    runBusyCommand(
        parent,
        [profiles, password, bytes] {
            *bytes = ConnectionManager::profileFileBytes(profiles, *password);
            wipeSecret(*password);
        },
        [parent = parent, store = store, path, bytes, written = std::move(written)] {
            if (!store->writeProfileFile(path, *bytes)) {
                QMessageBox::critical(parent, QStringLiteral("Error"), QStringLiteral("Failed to export profiles."),
                                      QMessageBox::Ok);
                return;
            }
            written();
        });
}

QString ProfileTransfer::proposedExportPath()
{
    return documentsFolder() + QLatin1Char('/') + QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd"))
           + QStringLiteral("-profiles.pelvor");
}

#pragma once

#include <QDialog>
#include <QElapsedTimer>
#include <QPointer>
#include <QStringList>

#include <optional>

class DatabaseBridge;
class TaskControl;
class QLabel;
class QListWidget;
class QProgressBar;
class QPushButton;
class QTextEdit;
class QTimer;

// Backup versions of one database of one server: a new backup written on
// request, the backups that exist listed newest first (this server's own,
// then those an earlier version kept for every server, marked "server
// unknown"), a chosen one restored into the database in one transaction
// after a question that names the server it was made on, or deleted. The
// main window runs it modally.
//
// A backup is the database's SQL dump (every table, then every view),
// written whole or not at all. A restore first reads the whole file and
// refuses one that cannot finish, then runs it (see SqlScriptTask).
// Backup and restore run on the background pool; while one runs, Close
// reads "Stop", and Escape and the title bar stop it too: the window stays
// until its task has ended.
class BackupDialog : public QDialog
{
    Q_OBJECT

public:
    BackupDialog(const QString& database, const QString& serverName, DatabaseBridge* bridge,
                 QWidget* parent = nullptr);
    ~BackupDialog() override;

    bool isBusy() const { return busy; }

signals:
    // A restore has ended, whatever its outcome: the database's rows may
    // have changed (a failed one may have run statements that commit).
    void restoreFinished(bool success);

public slots:
    void handleNewBackup();
    void handleRestore();
    void handleDelete();
    void updateBackupList();
    void updateTimer();
    // `warned`: a success that the message qualifies (a backup a server
    // may refuse to restore as it stands).
    void onOperationFinished(bool success, const QString& message, bool warned = false);

protected:
    void closeEvent(QCloseEvent* event) override;
    void reject() override;

private:
    void setupUi();
    void applyTheme();
    // The folder key of this server's backups: the connection's name (its
    // host and port when it has none).
    QString serverKey() const;
    // "dev (db.example.com:3306)": the server as the backups name it.
    QString serverDescription() const;
    QString originText(const QString& path, bool sharedFolder) const;
    void beginOperation(const QString& status, const QString& logLine);
    // The chosen backup's file; empty when none is chosen or a task runs.
    QString currentBackupPath() const;
    void onCloseClicked();
    void showStopping();
    // Runs the restore of `path`; with the triggers the database held
    // before it, those it removed are told at its end.
    void runRestore(const QString& path, const std::optional<QStringList>& triggersBefore);

    QString database;
    QString serverName;
    QPointer<DatabaseBridge> bridge;

    QListWidget* backupList = nullptr;
    QPushButton* newBackupButton = nullptr;
    QPushButton* restoreButton = nullptr;
    QPushButton* deleteButton = nullptr;
    QPushButton* closeButton = nullptr;
    QTextEdit* logView = nullptr;
    QProgressBar* progressBar = nullptr;
    QLabel* statusLabel = nullptr;
    QLabel* timeLabel = nullptr;
    QLabel* serverCaption = nullptr;
    QLabel* databaseCaption = nullptr;
    QLabel* serverValue = nullptr;
    QLabel* databaseValue = nullptr;
    QLabel* versionsLabel = nullptr;
    QTimer* refreshTimer = nullptr;
    QElapsedTimer elapsed;
    bool busy = false;
    TaskControl* tasks = nullptr;
};

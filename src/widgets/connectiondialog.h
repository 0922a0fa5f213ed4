/*
 * Declares the dialog that edits one ConnectionInfo: setConnectionInfo fills the General, SSH and
 * HTTP tab widgets held below, and connectionInfo() hands a profile back. testConnection,
 * showTestResult and the last two members carry a connection test, whose answer comes as a
 * QFuture<bool> together with the DatabaseBridge that ran it. The password, key and passphrase
 * rows of the SSH tab are each held as a label and a row widget, next to the authentication-method
 * combo whose index updateAuthMethodRows takes.
 */
#pragma once

#include "core/connectioninfo.h"

#include <QDialog>
#include <QFuture>
#include <QPointer>

class DatabaseBridge;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QToolButton;

// The widget form for creating or editing one connection profile: General,
// SSH and HTTP tabs, a connection test, OK and Cancel. It checks and stores
// nothing itself; the caller reads connectionInfo() after exec() accepted.
class ConnectionDialog : public QDialog
{
    Q_OBJECT

public:
    explicit ConnectionDialog(QWidget* parent = nullptr);
    ~ConnectionDialog() override;

    void setConnectionInfo(const ConnectionInfo& info);
    ConnectionInfo connectionInfo() const;

    void testConnection();
    void applyTheme();

    // The bridge of the connection test in progress, or null when idle.
    QPointer<DatabaseBridge> activeTestBridge() const { return m_testBridge; }

private:
    void buildGeneralTab(QWidget* tab);
    void buildSshTab(QWidget* tab);
    void buildHttpTab(QWidget* tab);
    void updateAuthMethodRows(int index);
    void browseKeyFile();
    void showTestResult(const QFuture<bool>& future, DatabaseBridge* bridge);

    QLineEdit* m_nameEdit = nullptr;
    QLineEdit* m_groupEdit = nullptr;
    QLineEdit* m_hostEdit = nullptr;
    QSpinBox* m_portSpin = nullptr;
    QLineEdit* m_userEdit = nullptr;
    QLineEdit* m_passwordEdit = nullptr;
    QCheckBox* m_savePasswordCheck = nullptr;

    QCheckBox* m_useSshCheck = nullptr;
    QWidget* m_sshContainer = nullptr;
    QLineEdit* m_sshHostEdit = nullptr;
    QSpinBox* m_sshPortSpin = nullptr;
    QLineEdit* m_sshUserEdit = nullptr;
    QComboBox* m_authMethodCombo = nullptr;
    QLineEdit* m_sshPasswordEdit = nullptr;
    QLineEdit* m_keyPathEdit = nullptr;
    QToolButton* m_keyBrowseButton = nullptr;
    QLineEdit* m_passphraseEdit = nullptr;
    QCheckBox* m_saveSshPasswordCheck = nullptr;
    QCheckBox* m_savePassphraseCheck = nullptr;
    QLabel* m_sshPasswordLabel = nullptr;
    QWidget* m_sshPasswordRow = nullptr;
    QLabel* m_keyLabel = nullptr;
    QWidget* m_keyRow = nullptr;
    QLabel* m_passphraseLabel = nullptr;
    QWidget* m_passphraseRow = nullptr;

    QCheckBox* m_useHttpCheck = nullptr;
    QWidget* m_httpContainer = nullptr;
    QLineEdit* m_httpUrlEdit = nullptr;
    QCheckBox* m_httpBase64Check = nullptr;

    QLabel* m_headerLink = nullptr;
    QPushButton* m_testButton = nullptr;
    QPushButton* m_okButton = nullptr;
    QPushButton* m_cancelButton = nullptr;

    // QPointer turns null by itself once the bridge is destroyed, so a deleted test bridge reads
    // as null here.
    QPointer<DatabaseBridge> m_testBridge;
    // A default QMetaObject::Connection holds no connection; a held one can be passed to
    // QObject::disconnect to undo just that link.
    QMetaObject::Connection m_cancelTestOnFinish;
};

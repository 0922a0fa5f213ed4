/*
 * Builds a three-tab dialog (General, SSH, HTTP) for editing one database connection and can test
 * the settings in the background. The constructor calls the three build methods, which create
 * every field and store it in a member; applyTheme and the focus call run afterwards because they
 * depend on those members. setConnectionInfo fills the fields from a ConnectionInfo and
 * connectionInfo reads them back into one. testConnection starts a connect task on its own bridge,
 * and showTestResult reports the outcome. The two share m_cancelTestOnFinish, which cancels a
 * running test if the dialog ends first.
 */
#include "widgets/connectiondialog.h"

#include "core/databasebridge.h"
#include "widgets/themecolors.h"
#include "widgets/themehelpers.h"
#include "widgets/thememanager.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QFutureWatcher>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPixmap>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// %1 bgSurface, %2 textSecondary, %3 bgControl, %4 textPrimary,
// %5 borderLight, %6 borderFocus, %7 border, %8 textMuted, %9 and %10
// bgHover, %11 the theme's down chevron.
const char dialogStyleTemplate[] =
    "QDialog { background-color: %1; color: %2; font-family: 'Segoe UI', sans-serif; } "
    "QLabel { color: %2; font-size: 12px; } "
    "QLineEdit, QSpinBox { background-color: %3; color: %4; border: 1px solid %5; border-radius: 3px; "
    "padding: 2px 4px; font-size: 12px; height: 18px; } "
    "QLineEdit:focus, QSpinBox:focus { border: 1px solid %6; } "
    "QGroupBox { border: 1px solid %7; margin-top: 10px; padding-top: 10px; border-radius: 4px; } "
    "QGroupBox::title { subcontrol-origin: margin; subcontrol-position: top left; padding: 0 5px; color: %8; } "
    "QTabWidget::pane { border: 1px solid %7; background: %1; top: -1px; } "
    "QTabBar::tab { background: %1; color: %8; padding: 5px 10px; border: 1px solid transparent; "
    "border-bottom: none; font-size: 11px; margin-right: 2px; } "
    "QTabBar::tab:selected { color: %4; border-bottom: 2px solid %6; background: %9; } "
    "QTabBar::tab:hover { background: %10; } "
    "QPushButton { background-color: %3; color: %4; border: 1px solid %5; padding: 4px 10px; border-radius: 3px; "
    "min-width: 60px; font-size: 12px; } "
    "QPushButton:hover { background-color: %10; border: 1px solid %5; } "
    "QPushButton:pressed { background-color: %1; } "
    "QSpinBox::up-button { subcontrol-origin: border; subcontrol-position: top right; width: 18px; border: none; "
    "background: transparent; } "
    "QSpinBox::down-button { subcontrol-origin: border; subcontrol-position: bottom right; width: 18px; "
    "border: none; background: transparent; } "
    "QSpinBox::up-button:hover, QSpinBox::down-button:hover { background: %7; border-radius: 2px; } "
    "QSpinBox::up-arrow { image: url(\":/icons/chevron_up.svg\"); width: 10px; height: 10px; } "
    "QSpinBox::down-arrow { image: url(%11); width: 10px; height: 10px; } ";

// Labels go in grid column 0. Right alignment puts each label's text against its field in column
// 1.
QLabel* rowLabel(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return label;
}

// Every grid here stretches column 1 only, so fields take the extra width and labels keep their
// natural size.
void addRow(QGridLayout* grid, int row, QLabel* label, QWidget* field)
{
    grid->addWidget(label, row, 0, Qt::AlignRight | Qt::AlignVCenter);
    grid->addWidget(field, row, 1);
}

// The range 1..65535 is the TCP port range. QSpinBox clamps any other value, so a port of 0 shows
// as 1 and 70000 as 65535, both here and in setConnectionInfo.
QSpinBox* portSpin(int value, QWidget* parent)
{
    auto* spin = new QSpinBox(parent);
    spin->setRange(1, 65535);
    spin->setValue(value);
    spin->setFixedWidth(120);
    return spin;
}

// A port spin box sits at the left of its row.
QWidget* portRow(QSpinBox* spin, QWidget* parent)
{
    // Column 1 stretches, so a bare spin box would be widened. The trailing stretch keeps it at
    // its fixed 120 pixels.
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(spin);
    layout->addStretch();
    return row;
}

// The object name lets style sheets and lookups find the label. A resource that fails to load
// leaves a blank 48x48 slot, so the header layout stays the same.
QWidget* headerIcon(const QString& resource, const QString& name, QWidget* parent)
{
    auto* container = new QWidget(parent);
    auto* layout = new QVBoxLayout(container);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* label = new QLabel(container);
    label->setObjectName(name);
    label->setFixedSize(48, 48);
    label->setAlignment(Qt::AlignCenter);
    label->setStyleSheet(QStringLiteral("border: none; background: transparent;"));
    const QPixmap picture(resource);
    // The picture is scaled to the slot, keeping its aspect ratio, so icons of any source size
    // fit.
    if (!picture.isNull())
        label->setPixmap(picture.scaled(48, 48, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    layout->addWidget(label);
    return container;
}

// Password echo mode only masks what is shown. text() still returns the typed characters, which
// connectionInfo copies out.
QLineEdit* secretEdit(QWidget* parent)
{
    auto* edit = new QLineEdit(parent);
    edit->setEchoMode(QLineEdit::Password);
    return edit;
}

} // namespace

ConnectionDialog::ConnectionDialog(QWidget* parent)
    : QDialog(parent)
{
    resize(800, 600);
    auto* mainLayout = new QVBoxLayout(this);
    mainLayout->setContentsMargins(15, 15, 15, 15);
    mainLayout->setSpacing(15);

    auto* tabs = new QTabWidget(this);
    tabs->setObjectName(QStringLiteral("connectionTabs"));
    auto* general = new QWidget(tabs);
    auto* ssh = new QWidget(tabs);
    auto* http = new QWidget(tabs);
    // These calls must come first: the rest of the constructor uses m_testButton's siblings,
    // m_nameEdit and every member that applyTheme styles, all of which these calls create.
    buildGeneralTab(general);
    buildSshTab(ssh);
    buildHttpTab(http);
    tabs->addTab(general, QStringLiteral("General"));
    tabs->addTab(ssh, QStringLiteral("SSH"));
    tabs->addTab(http, QStringLiteral("HTTP"));
    tabs->setCurrentIndex(0);
    mainLayout->addWidget(tabs);

    auto* buttons = new QHBoxLayout;
    m_testButton = new QPushButton(QStringLiteral("Test Connection"), this);
    m_testButton->setObjectName(QStringLiteral("testButton"));
    m_testButton->setFixedWidth(140);
    m_okButton = new QPushButton(QStringLiteral("OK"), this);
    m_okButton->setObjectName(QStringLiteral("okButton"));
    // This sheet is set once, from the fixed accent value, on the button itself. applyTheme only
    // replaces the dialog's sheet, so a theme change leaves it as it is.
    m_okButton->setStyleSheet(QStringLiteral("background-color: %1; border: none;").arg(QLatin1String(accent)));
    m_cancelButton = new QPushButton(QStringLiteral("Cancel"), this);
    m_cancelButton->setObjectName(QStringLiteral("cancelButton"));
    buttons->addWidget(m_testButton);
    buttons->addStretch();
    buttons->addWidget(m_okButton);
    buttons->addWidget(m_cancelButton);
    mainLayout->addLayout(buttons);

    connect(m_testButton, &QPushButton::clicked, this, &ConnectionDialog::testConnection);
    // OK accepts the fields as they are, with no test or check. A caller reads them through
    // connectionInfo.
    connect(m_okButton, &QPushButton::clicked, this, &QDialog::accept);
    connect(m_cancelButton, &QPushButton::clicked, this, &QDialog::reject);

    // The link keeps the dialog's colours in step with later theme changes. The direct call styles
    // it for the theme that is current now.
    ThemeManager::connectThemeChanged(this, [this] { applyTheme(); });
    applyTheme();
    setWindowTitle(QStringLiteral("New Connection"));
    m_nameEdit->setFocus();
}

ConnectionDialog::~ConnectionDialog() = default;

void ConnectionDialog::buildGeneralTab(QWidget* tab)
{
    auto* layout = new QVBoxLayout(tab);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(15);

    auto* header = new QHBoxLayout;
    header->addStretch();
    header->addWidget(headerIcon(QStringLiteral(":/icons/app_icon.svg"), QStringLiteral("appIcon"), tab));
    // This label's colour is read once, here. applyTheme does not touch it, so it keeps the colour
    // of the theme that was active when the dialog was built.
    m_headerLink = new QLabel(QStringLiteral("----------------"), tab);
    m_headerLink->setObjectName(QStringLiteral("headerLink"));
    m_headerLink->setStyleSheet(QStringLiteral("color: %1; font-weight: bold;").arg(themeColor(textDisabled)));
    header->addWidget(m_headerLink);
    header->addWidget(headerIcon(QStringLiteral(":/icons/database_active.svg"), QStringLiteral("databaseIcon"), tab));
    header->addStretch();
    layout->addLayout(header);
    layout->addSpacing(10);

    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(10);
    grid->setVerticalSpacing(10);
    grid->setColumnStretch(1, 1);

    // These are the defaults of a new connection. setConnectionInfo overwrites every one of them
    // when an existing connection is edited.
    m_nameEdit = new QLineEdit(QStringLiteral("Local MySQL"), tab);
    m_nameEdit->setObjectName(QStringLiteral("nameEdit"));
    m_groupEdit = new QLineEdit(tab);
    m_groupEdit->setObjectName(QStringLiteral("groupEdit"));
    m_groupEdit->setPlaceholderText(QStringLiteral("Optional"));
    m_hostEdit = new QLineEdit(QStringLiteral("localhost"), tab);
    m_hostEdit->setObjectName(QStringLiteral("hostEdit"));
    m_portSpin = portSpin(3306, tab);
    m_portSpin->setObjectName(QStringLiteral("portSpin"));
    m_userEdit = new QLineEdit(QStringLiteral("root"), tab);
    m_userEdit->setObjectName(QStringLiteral("userEdit"));
    m_passwordEdit = secretEdit(tab);
    m_passwordEdit->setObjectName(QStringLiteral("passwordEdit"));
    m_passwordEdit->setPlaceholderText(QStringLiteral("Password"));
    m_savePasswordCheck = new QCheckBox(QStringLiteral("Save password"), tab);
    m_savePasswordCheck->setObjectName(QStringLiteral("savePasswordCheck"));
    m_savePasswordCheck->setChecked(true);
    m_savePasswordCheck->setStyleSheet(QStringLiteral("margin-left: 0px;"));

    addRow(grid, 0, rowLabel(QStringLiteral("Connection Name:"), tab), m_nameEdit);
    addRow(grid, 1, rowLabel(QStringLiteral("Group:"), tab), m_groupEdit);
    // Rows are numbered by hand. Row 2 has no widgets, only a 10-pixel minimum height, which
    // separates the name and group from the server fields.
    grid->setRowMinimumHeight(2, 10);
    addRow(grid, 3, rowLabel(QStringLiteral("Host:"), tab), m_hostEdit);
    addRow(grid, 4, rowLabel(QStringLiteral("Port:"), tab), portRow(m_portSpin, tab));
    addRow(grid, 5, rowLabel(QStringLiteral("Username:"), tab), m_userEdit);
    addRow(grid, 6, rowLabel(QStringLiteral("Password:"), tab), m_passwordEdit);
    // The box has no label and sits in column 1, so it lines up under the password field.
    grid->addWidget(m_savePasswordCheck, 7, 1);
    layout->addLayout(grid);
    layout->addStretch();
}

void ConnectionDialog::buildSshTab(QWidget* tab)
{
    auto* layout = new QVBoxLayout(tab);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(15);

    m_useSshCheck = new QCheckBox(QStringLiteral("Use SSH Tunnel"), tab);
    m_useSshCheck->setObjectName(QStringLiteral("useSshCheck"));
    layout->addWidget(m_useSshCheck);

    m_sshContainer = new QWidget(tab);
    m_sshContainer->setObjectName(QStringLiteral("sshContainer"));
    auto* grid = new QGridLayout(m_sshContainer);
    grid->setContentsMargins(0, 10, 0, 0);
    grid->setHorizontalSpacing(10);
    grid->setVerticalSpacing(10);
    grid->setColumnStretch(1, 1);

    m_sshHostEdit = new QLineEdit(m_sshContainer);
    m_sshHostEdit->setObjectName(QStringLiteral("sshHostEdit"));
    m_sshPortSpin = portSpin(22, m_sshContainer);
    m_sshPortSpin->setObjectName(QStringLiteral("sshPortSpin"));
    m_sshUserEdit = new QLineEdit(m_sshContainer);
    m_sshUserEdit->setObjectName(QStringLiteral("sshUserEdit"));
    // The item order is the index that updateAuthMethodRows switches on. The exact texts are what
    // setConnectionInfo matches and what connectionInfo stores as sshAuthMethod, so reordering or
    // renaming an item changes both.
    m_authMethodCombo = new QComboBox(m_sshContainer);
    m_authMethodCombo->setObjectName(QStringLiteral("authMethodCombo"));
    m_authMethodCombo->addItems(
        {QStringLiteral("Password"), QStringLiteral("Public Key"), QStringLiteral("Password and Public Key")});
    m_authMethodCombo->setCurrentIndex(0);

    // Password row: the field above its "Save password" box.
    m_sshPasswordRow = new QWidget(m_sshContainer);
    m_sshPasswordRow->setObjectName(QStringLiteral("sshPasswordRow"));
    auto* passwordLayout = new QVBoxLayout(m_sshPasswordRow);
    passwordLayout->setContentsMargins(0, 0, 0, 0);
    passwordLayout->setSpacing(5);
    m_sshPasswordEdit = secretEdit(m_sshPasswordRow);
    m_sshPasswordEdit->setObjectName(QStringLiteral("sshPasswordEdit"));
    m_saveSshPasswordCheck = new QCheckBox(QStringLiteral("Save password"), m_sshPasswordRow);
    m_saveSshPasswordCheck->setObjectName(QStringLiteral("saveSshPasswordCheck"));
    m_saveSshPasswordCheck->setChecked(true);
    passwordLayout->addWidget(m_sshPasswordEdit);
    passwordLayout->addWidget(m_saveSshPasswordCheck);

    // Private key row: the path and the browse button side by side.
    m_keyRow = new QWidget(m_sshContainer);
    m_keyRow->setObjectName(QStringLiteral("keyRow"));
    auto* keyLayout = new QHBoxLayout(m_keyRow);
    keyLayout->setContentsMargins(0, 0, 0, 0);
    keyLayout->setSpacing(5);
    m_keyPathEdit = new QLineEdit(m_keyRow);
    m_keyPathEdit->setObjectName(QStringLiteral("keyPathEdit"));
    m_keyBrowseButton = new QToolButton(m_keyRow);
    m_keyBrowseButton->setObjectName(QStringLiteral("keyBrowseButton"));
    m_keyBrowseButton->setText(QStringLiteral("..."));
    keyLayout->addWidget(m_keyPathEdit);
    keyLayout->addWidget(m_keyBrowseButton);

    // Passphrase row: the field above its "Save passphrase" box.
    m_passphraseRow = new QWidget(m_sshContainer);
    m_passphraseRow->setObjectName(QStringLiteral("passphraseRow"));
    auto* passphraseLayout = new QVBoxLayout(m_passphraseRow);
    passphraseLayout->setContentsMargins(0, 0, 0, 0);
    passphraseLayout->setSpacing(5);
    m_passphraseEdit = secretEdit(m_passphraseRow);
    m_passphraseEdit->setObjectName(QStringLiteral("passphraseEdit"));
    m_savePassphraseCheck = new QCheckBox(QStringLiteral("Save passphrase"), m_passphraseRow);
    m_savePassphraseCheck->setObjectName(QStringLiteral("savePassphraseCheck"));
    m_savePassphraseCheck->setChecked(true);
    passphraseLayout->addWidget(m_passphraseEdit);
    passphraseLayout->addWidget(m_savePassphraseCheck);

    // These labels are members, unlike the others, because updateAuthMethodRows shows and hides
    // them together with their rows.
    m_sshPasswordLabel = rowLabel(QStringLiteral("Password:"), m_sshContainer);
    m_keyLabel = rowLabel(QStringLiteral("Private Key:"), m_sshContainer);
    m_passphraseLabel = rowLabel(QStringLiteral("Passphrase:"), m_sshContainer);

    addRow(grid, 0, rowLabel(QStringLiteral("Host Name / IP Address:"), m_sshContainer), m_sshHostEdit);
    addRow(grid, 1, rowLabel(QStringLiteral("Port:"), m_sshContainer), portRow(m_sshPortSpin, m_sshContainer));
    addRow(grid, 2, rowLabel(QStringLiteral("User Name:"), m_sshContainer), m_sshUserEdit);
    addRow(grid, 3, rowLabel(QStringLiteral("Authentication Method:"), m_sshContainer), m_authMethodCombo);
    addRow(grid, 4, m_sshPasswordLabel, m_sshPasswordRow);
    addRow(grid, 5, m_keyLabel, m_keyRow);
    addRow(grid, 6, m_passphraseLabel, m_passphraseRow);

    layout->addWidget(m_sshContainer);
    layout->addStretch();

    // The container starts disabled and then follows the check box through toggled. Checking the
    // box in setConnectionInfo emits toggled and enables the container. Leaving it unchecked emits
    // nothing, but the container is already disabled.
    m_sshContainer->setEnabled(false);
    connect(m_useSshCheck, &QCheckBox::toggled, m_sshContainer, &QWidget::setEnabled);
    connect(m_authMethodCombo, &QComboBox::currentIndexChanged, this, &ConnectionDialog::updateAuthMethodRows);
    connect(m_keyBrowseButton, &QToolButton::clicked, this, &ConnectionDialog::browseKeyFile);
    // addItems chose index 0 before the signal was connected, so nothing has laid out the rows
    // yet. This call applies index 0 and shows the password row only.
    updateAuthMethodRows(m_authMethodCombo->currentIndex());
}

void ConnectionDialog::buildHttpTab(QWidget* tab)
{
    auto* layout = new QVBoxLayout(tab);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(15);

    m_useHttpCheck = new QCheckBox(QStringLiteral("Use HTTP Tunnel"), tab);
    m_useHttpCheck->setObjectName(QStringLiteral("useHttpCheck"));
    layout->addWidget(m_useHttpCheck);

    m_httpContainer = new QWidget(tab);
    m_httpContainer->setObjectName(QStringLiteral("httpContainer"));
    auto* grid = new QGridLayout(m_httpContainer);
    grid->setContentsMargins(0, 10, 0, 0);
    grid->setHorizontalSpacing(10);
    grid->setVerticalSpacing(10);
    grid->setColumnStretch(1, 1);

    m_httpUrlEdit = new QLineEdit(m_httpContainer);
    m_httpUrlEdit->setObjectName(QStringLiteral("httpUrlEdit"));
    m_httpBase64Check = new QCheckBox(QStringLiteral("Encode outgoing query with base64"), m_httpContainer);
    m_httpBase64Check->setObjectName(QStringLiteral("httpBase64Check"));
    addRow(grid, 0, rowLabel(QStringLiteral("Tunnel URL:"), m_httpContainer), m_httpUrlEdit);
    grid->addWidget(m_httpBase64Check, 1, 1);

    layout->addWidget(m_httpContainer);
    layout->addStretch();

    // Same scheme as the SSH tab: the fields are disabled until the tunnel box is checked.
    m_httpContainer->setEnabled(false);
    connect(m_useHttpCheck, &QCheckBox::toggled, m_httpContainer, &QWidget::setEnabled);
}

// Index 1 shows the key and passphrase rows and hides the password row; index 2 shows all three.
// Any other index, such as -1 from an empty combo, hides all of them. Hidden fields keep their
// text, and connectionInfo still returns it.
void ConnectionDialog::updateAuthMethodRows(int index)
{
    // 0 password only, 1 key and passphrase, 2 all three.
    const bool password = index == 0 || index == 2;
    const bool key = index == 1 || index == 2;
    m_sshPasswordLabel->setVisible(password);
    m_sshPasswordRow->setVisible(password);
    m_keyLabel->setVisible(key);
    m_keyRow->setVisible(key);
    m_passphraseLabel->setVisible(key);
    m_passphraseRow->setVisible(key);
}

void ConnectionDialog::browseKeyFile()
{
    // A cancelled file dialog returns an empty path, which leaves the current key path in place.
    const QString path = QFileDialog::getOpenFileName(this, QStringLiteral("Select Private Key"));
    if (!path.isEmpty())
        m_keyPathEdit->setText(path);
}

void ConnectionDialog::setConnectionInfo(const ConnectionInfo& info)
{
    m_nameEdit->setText(info.displayName);
    m_groupEdit->setText(info.group);
    m_hostEdit->setText(info.host);
    // A stored port outside 1..65535 is clamped by the spin box, so the value read back can differ
    // from the one stored.
    m_portSpin->setValue(info.port);
    m_userEdit->setText(info.username);
    m_passwordEdit->setText(info.password);
    m_savePasswordCheck->setChecked(info.savePassword);

    m_useSshCheck->setChecked(info.useSsh);
    m_sshHostEdit->setText(info.sshHost);
    m_sshPortSpin->setValue(info.sshPort);
    m_sshUserEdit->setText(info.sshUser);
    // An unknown, empty or differently cased method text finds -1 and falls back to index 0,
    // "Password". Changing the index triggers updateAuthMethodRows through the signal.
    const int method = m_authMethodCombo->findText(info.sshAuthMethod, Qt::MatchExactly | Qt::MatchCaseSensitive);
    m_authMethodCombo->setCurrentIndex(method >= 0 ? method : 0);
    m_sshPasswordEdit->setText(info.sshPassword);
    m_saveSshPasswordCheck->setChecked(info.saveSshPassword);
    m_keyPathEdit->setText(info.sshKeyPath);
    m_passphraseEdit->setText(info.sshPassphrase);
    m_savePassphraseCheck->setChecked(info.saveSshPassphrase);

    m_useHttpCheck->setChecked(info.useHttp);
    m_httpUrlEdit->setText(info.httpUrl);
    m_httpBase64Check->setChecked(info.httpUseBase64);

    setWindowTitle(QStringLiteral("Edit Connection - ") + info.displayName);
}

// Every field is read whether or not its tunnel is enabled and whether or not its row is shown.
// The SSH password, key and passphrase all come back for any method.
ConnectionInfo ConnectionDialog::connectionInfo() const
{
    ConnectionInfo info;
    info.displayName = m_nameEdit->text();
    info.group = m_groupEdit->text();
    info.host = m_hostEdit->text();
    info.port = m_portSpin->value();
    info.username = m_userEdit->text();
    info.password = m_passwordEdit->text();
    info.savePassword = m_savePasswordCheck->isChecked();
    info.useSsh = m_useSshCheck->isChecked();
    info.sshHost = m_sshHostEdit->text();
    info.sshPort = m_sshPortSpin->value();
    info.sshUser = m_sshUserEdit->text();
    info.sshAuthMethod = m_authMethodCombo->currentText();
    info.sshPassword = m_sshPasswordEdit->text();
    info.saveSshPassword = m_saveSshPasswordCheck->isChecked();
    info.sshKeyPath = m_keyPathEdit->text();
    info.sshPassphrase = m_passphraseEdit->text();
    info.saveSshPassphrase = m_savePassphraseCheck->isChecked();
    info.useHttp = m_useHttpCheck->isChecked();
    info.httpUrl = m_httpUrlEdit->text();
    info.httpUseBase64 = m_httpBase64Check->isChecked();
    return info;
}

// The test uses the fields as they are now, not as they were last accepted.
void ConnectionDialog::testConnection()
{
    const ConnectionInfo info = connectionInfo();
    // The test's own bridge has no parent: it must live until its connect
    // task has ended, even when the dialog goes first.
    auto* bridge = new DatabaseBridge();
    // m_testBridge names the bridge of the running test. Disabling the button means only one test
    // runs at a time, and showTestResult clears it again.
    m_testBridge = bridge;
    m_testButton->setEnabled(false);
    m_testButton->setText(QStringLiteral("Testing..."));

    // The connect runs as a task. The dialog stays responsive, and the result arrives later
    // through the watcher below.
    const QFuture<bool> future = bridge->connectAsync(info);

    // Ending the dialog (OK, Cancel, Escape, close) while the test runs
    // cancels it, once.
    m_cancelTestOnFinish = connect(
        this, &QDialog::finished, bridge, [bridge] { bridge->cancelConnection(); }, Qt::SingleShotConnection);

    // The watcher is not the dialog's child either: it releases the bridge
    // once the task has ended, and reports only while the dialog exists.
    auto* watcher = new QFutureWatcher<bool>();
    // The QPointer becomes null once the dialog is destroyed. The lambda then skips the report but
    // still releases the bridge and the watcher, which nothing else deletes.
    const QPointer<ConnectionDialog> dialog(this);
    connect(watcher, &QFutureWatcherBase::finished, watcher, [watcher, bridge, dialog] {
        if (dialog)
            dialog->showTestResult(watcher->future(), bridge);
        // The bridge is released only after showTestResult has returned, and that includes the
        // time its message box was open, so the lastError and isCancelled reads there see a live
        // bridge.
        bridge->deleteLaterWhenIdle();
        watcher->deleteLater();
    });
    // The future is set only after finished is connected, so the lambda receives the signal even
    // if the task has already ended.
    watcher->setFuture(future);
}

void ConnectionDialog::showTestResult(const QFuture<bool>& future, DatabaseBridge* bridge)
{
    // The test is over, so ending the dialog from now on must not call cancelConnection.
    // Disconnecting also keeps the single-shot link from firing later.
    disconnect(m_cancelTestOnFinish);
    m_testBridge = nullptr;

    bool connected = false;
    QString failure;
    try {
        // result() rethrows an exception that the connect task threw, and the catch turns it into
        // the failure text shown below.
        connected = future.result();
    } catch (...) {
        failure = QStringLiteral("Unknown error occurred during connection test");
    }

    // A box runs its own event loop; the button is looked up again after it.
    const QPointer<QPushButton> button = m_testButton;
    // A connection gives the success box. A failure from an exception, or one where the bridge was
    // not cancelled, gives the error box. A cancelled test shows nothing, since it was the dialog
    // ending that cancelled it.
    if (connected) {
        QMessageBox::information(this, QStringLiteral("Success"), QStringLiteral("Connection successful!"),
                                 QMessageBox::Ok);
    } else if (!failure.isEmpty() || !bridge->isCancelled()) {
        // The failure text falls back in order: the exception's fixed text, then the bridge's
        // lastError, then a generic hint when both are empty.
        if (failure.isEmpty())
            failure = bridge->lastError();
        if (failure.isEmpty())
            failure = QStringLiteral("Connection failed. Please check your settings.");
        QMessageBox::critical(this, QStringLiteral("Error"), QStringLiteral("Connection failed:\n") + failure,
                              QMessageBox::Ok);
    }
    // The message box runs its own event loop, which can destroy the button. The QPointer is null
    // then, and the button is not touched.
    if (button) {
        button->setEnabled(true);
        button->setText(QStringLiteral("Test Connection"));
    }
}

void ConnectionDialog::applyTheme()
{
    // A single multi-argument arg() fills at most nine markers. The first call fills %1 to %9, and
    // the second fills the lowest ones left, %10 with the hover colour and %11 with the chevron
    // path.
    setStyleSheet(QString::fromLatin1(dialogStyleTemplate)
                      .arg(themeColor(bgSurface), themeColor(textSecondary), themeColor(bgControl),
                           themeColor(textPrimary), themeColor(borderLight), QLatin1String(borderFocus),
                           themeColor(border), themeColor(textMuted), themeColor(bgHover))
                      .arg(themeColor(bgHover), chevronDownIconPath()));
}

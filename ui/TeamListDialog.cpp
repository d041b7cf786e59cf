/*
 * Shows a form for one team list entry, either a new list to join or a joined one to change, and
 * reads the fields back through Entry(). 测试连接 passes the current settings to
 * TDM::TestTeamConnection and shows the result beside the button. accept() checks the required
 * fields, then either joins through DM->JoinTeamList or, when login details changed, tests them
 * before DM->UpdateTeamList. m_entry holds the entry as opened until a save succeeds, and then the
 * saved entry, whose id TeamId() reports. m_tlsChosen lets the TLS box follow the typed server
 * until the user picks a value.
 */
#include "ui/TeamListDialog.h"

#include "core/AppError.h"
#include "datamodule/DM_Unit.h"
#include "store/BusyCursor.h"
#include "ui/MessageBox.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>

TeamListDialog::TeamListDialog(QWidget* owner, const TeamListEntry& entry) : QDialog(owner), m_entry(entry)
{
    // The joining flag sets the window title, whether the password field gets a placeholder, and
    // whether TLS starts out following the server.
    const bool joining = entry.id == 0;
    setWindowTitle(joining ? QStringLiteral("加入团队列表") : QStringLiteral("修改团队列表"));
    setModal(true);
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);

    // Each line edit gets an object name and a length limit, and is parented to the dialog so Qt
    // deletes it with the dialog.
    auto line = [this](const char* name, const QString& text, int maxLength) {
        auto* edit = new QLineEdit(text, this);
        edit->setObjectName(QString::fromLatin1(name));
        edit->setMaxLength(maxLength);
        return edit;
    };
    edtName = line("edtTeamName", entry.name, 64);
    edtServer = line("edtTeamServer", entry.settings.server, 255);
    spnPort = new QSpinBox(this);
    spnPort->setObjectName(QStringLiteral("spnTeamPort"));
    spnPort->setRange(1, 65535);
    spnPort->setValue(entry.settings.port);
    edtDatabase = line("edtTeamDatabase", entry.settings.database, 63);
    edtUser = line("edtTeamUser", entry.settings.user, 63);
    // The field starts empty even for a joined list, because Entry() reads an empty field as "keep
    // m_entry's password". The stored password is therefore never put into a widget.
    edtPassword = line("edtTeamPassword", QString(), 128);
    edtPassword->setEchoMode(QLineEdit::Password);
    if (!joining)
        edtPassword->setPlaceholderText(QStringLiteral("（不变）"));
    cbTls = new QComboBox(this);
    cbTls->setObjectName(QStringLiteral("cbTeamTls"));
    cbTls->addItems(TeamConnectionSettings::TlsCaptions());
    // A new list follows the server typed until a choice is made; a joined one keeps its own.
    m_tlsChosen = !joining;
    // The index and the enum are cast both ways (Entry() reads back Tls(currentIndex())), so Tls
    // values must follow the order of TlsCaptions().
    cbTls->setCurrentIndex(
        int(joining ? TeamConnectionSettings::DefaultTls(entry.settings.server) : entry.settings.tls));
    // QComboBox::activated fires only on a user's choice, not on setCurrentIndex, so the automatic
    // updates below never set m_tlsChosen.
    connect(cbTls, &QComboBox::activated, this, [this] { m_tlsChosen = true; });
    connect(edtServer, &QLineEdit::textChanged, this, [this](const QString& server) {
        if (!m_tlsChosen)
            cbTls->setCurrentIndex(int(TeamConnectionSettings::DefaultTls(server.trimmed())));
    });

    auto* test = new QPushButton(QStringLiteral("测试连接(&T)"), this);
    test->setObjectName(QStringLiteral("btnTeamTest"));
    // With auto-default off, focusing the test button does not make Enter run it; Enter goes to
    // OK.
    test->setAutoDefault(false);
    lblTest = new QLabel(this);
    lblTest->setObjectName(QStringLiteral("lblTeamTest"));
    // Plain text, so a server's error message is shown literally and is never read as rich text.
    lblTest->setTextFormat(Qt::PlainText);
    lblTest->setWordWrap(true);
    connect(test, &QPushButton::clicked, this, [this] { TestConnection(); });
    auto* testRow = new QHBoxLayout;
    testRow->addWidget(test);
    testRow->addWidget(lblTest, 1);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->setObjectName(QStringLiteral("bbTeam"));
    buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("确定(&O)"));
    buttons->button(QDialogButtonBox::Ok)->setObjectName(QStringLiteral("btnTeamOk"));
    buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("取消(&C)"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* layout = new QFormLayout(this);
    layout->addRow(QStringLiteral("名称:"), edtName);
    layout->addRow(QStringLiteral("服务器:"), edtServer);
    layout->addRow(QStringLiteral("端口:"), spnPort);
    layout->addRow(QStringLiteral("数据库:"), edtDatabase);
    layout->addRow(QStringLiteral("用户名:"), edtUser);
    layout->addRow(QStringLiteral("密码:"), edtPassword);
    layout->addRow(QStringLiteral("TLS:"), cbTls);
    layout->addRow(testRow);
    layout->addRow(buttons);
    // The width is at least 360 pixels, and the height comes from the size hint.
    resize(sizeHint().expandedTo(QSize(360, 0)));
}

TeamListEntry TeamListDialog::Entry() const
{
    // Starting from m_entry carries over the id, the stored password and any field this form does
    // not show.
    TeamListEntry entry = m_entry;
    entry.name = edtName->text().trimmed();
    entry.settings.server = edtServer->text().trimmed();
    entry.settings.port = spnPort->value();
    entry.settings.database = edtDatabase->text().trimmed();
    entry.settings.user = edtUser->text().trimmed();
    // A password is replaced only by a non-empty one; the password text is not trimmed, unlike the
    // other fields.
    if (!edtPassword->text().isEmpty())
        entry.settings.password = edtPassword->text();
    entry.settings.tls = TeamConnectionSettings::Tls(cbTls->currentIndex());
    return entry;
}

void TeamListDialog::TestConnection()
{
    // The label is repainted right away because the test below blocks, and the event loop would
    // otherwise not erase the old result before it ends.
    lblTest->clear();
    lblTest->repaint();
    QString failure;
    {
        // The busy cursor lives only in this block, so it is gone before the result text appears.
        BusyCursor busy;
        // An empty string means the connection worked; any other text is the reason it failed.
        failure = TDM::TestTeamConnection(Entry().settings);
    }
    lblTest->setText(failure.isEmpty() ? QStringLiteral("连接成功") : failure);
}

void TeamListDialog::accept()
{
    TeamListEntry entry = Entry();
    QString missing;
    // Only the first missing field is named, in the order server, database, user; an empty name is
    // allowed.
    if (entry.settings.server.isEmpty())
        missing = QStringLiteral("服务器");
    else if (entry.settings.database.isEmpty())
        missing = QStringLiteral("数据库");
    else if (entry.settings.user.isEmpty())
        missing = QStringLiteral("用户名");
    if (!missing.isEmpty()) {
        MessageBox::Show(this, QStringLiteral("请填写%1。").arg(missing), windowTitle(),
                         MessageBox::Icon::Warning);
        return;
    }
    // BusyCursor is scoped inside the try, so it is already destroyed when an AppError reaches the
    // message box.
    try {
        BusyCursor busy;
        if (entry.id == 0) {
            // The new id is stored in m_entry below, so TeamId() can report it after the dialog
            // closes.
            entry.id = DM->JoinTeamList(entry);
        } else {
            // A changed login is tried first, so a list is not left pointing where nothing answers;
            // a new name alone needs no server.
            const TeamConnectionSettings& was = m_entry.settings;
            const TeamConnectionSettings& now = entry.settings;
            // The comparison uses m_entry, which still holds the stored password, so an empty
            // password field does not count as a change. For example, an edit that only renames
            // the list gives false here and skips the server test.
            const bool loginChanged = was.server != now.server || was.port != now.port ||
                                      was.database != now.database || was.user != now.user ||
                                      was.password != now.password || was.tls != now.tls;
            if (loginChanged) {
                const QString failure = TDM::TestTeamConnection(now);
                // Throwing here sends a failed test through the same catch and message as errors
                // from the data module.
                if (!failure.isEmpty())
                    throw AppError(failure);
            }
            DM->UpdateTeamList(entry);
        }
    } catch (const AppError& e) {
        MessageBox::Show(this, QStringLiteral("无法使用该团队列表：\n%1").arg(e.message()), windowTitle(),
                         MessageBox::Icon::Warning);
        return;
    }
    // This is reached only after a successful save; every failure returned above, leaving the
    // dialog open with its fields as typed.
    m_entry = entry;
    QDialog::accept();
}

// The master password through the real main window: set from the tools menu with its refusals,
// Ctrl+L closing an open editor unsaved and clearing the list, the unlock dialog refusing a wrong
// password and then opening the list, and a new start that waits for the password or ends on 退出.
#include "TestSupport.h"

#include "datamodule/DM_Unit.h"
#include "store/ComputerRecord.h"
#include "store/DbQuery.h"
#include "store/MasterKey.h"
#include "ui/EditCompute_Unit.h"
#include "ui/Main_Unit.h"
#include "ui/MasterPasswordDialog.h"
#include "ui/UnlockDialog.h"

#include <QAction>
#include <QApplication>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScopeGuard>
#include <QTest>
#include <QTimer>
#include <QTreeView>
#include <functional>
#include <memory>

namespace
{
// Shared by all three blocks. The password set in the first block stays with the database file, so
// later windows unlock with it and the removal step gives it as the current one.
const QString kPassword = QStringLiteral("绿水青山-2026");

// Runs drive on the next modal dialog of type T once it shows.
template <typename T> void whenModal(std::function<void(T*)> drive)
{
    // The modal dialog opens inside the trigger or click that follows whenModal and blocks there.
    // Only a timer event, run by the dialog's own event loop, can reach it, so this polls every 5
    // ms.
    auto* timer = new QTimer;
    QObject::connect(timer, &QTimer::timeout, [timer, drive] {
        auto* dialog = qobject_cast<T*>(QApplication::activeModalWidget());
        // A missing or hidden modal widget, or one of another type, leaves the timer running to
        // try again.
        if (!dialog || !dialog->isVisible())
            return;
        timer->stop();
        // Stopping and scheduling deletion before drive runs means each whenModal call serves
        // exactly one dialog; a second dialog needs its own call.
        timer->deleteLater();
        // A failed check returns early: the dialog is closed then, so its caller does not wait.
        const auto close = qScopeGuard([dialog] {
            if (dialog->isVisible())
                dialog->reject();
        });
        drive(dialog);
    });
    timer->start(5);
}

void fill(QWidget* dialog, const char* field, const QString& text)
{
    // The child is looked up by object name and used without a null check, so a renamed field
    // crashes the test instead of failing a check.
    dialog->findChild<QLineEdit*>(QString::fromLatin1(field))->setText(text);
}

void pressOk(QWidget* dialog)
{
    dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
}

int rows(TfrmMain& window)
{
    // Row count of the computer list: 2 when loaded, 0 when cleared by locking.
    return window.findChild<QTreeView*>(QStringLiteral("lvCompute"))->model()->rowCount();
}

} // namespace

class TestUnlockDialog : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void setLockAndUnlock();

private:
    QAction* action(TfrmMain& window, const char* name);
};

void TestUnlockDialog::initTestCase()
{
    qputenv("ZELVANE_AD_URL", "http://127.0.0.1:9/Home/DARAVGetAD");
    // A 50 ms pause after a wrong password lets the QTRY wait for the unlock button to re-enable
    // finish well within its timeout.
    UnlockDialog::SetRetryPauseForTesting(50);
}

QAction* TestUnlockDialog::action(TfrmMain& window, const char* name)
{
    auto* menu = window.findChild<QMenu*>(QStringLiteral("pmTools"));
    // The menu is never opened. Emitting aboutToShow by hand lets its handlers run before the
    // actions' visibility and enabled state are read.
    emit menu->aboutToShow();
    return menu->findChild<QAction*>(QString::fromLatin1(name));
}

void TestUnlockDialog::setLockAndUnlock()
{
    TestEnvironment env;
    MessageRecorder boxes;
    // Id of the first record. It is read back after unlocking to show that its non-ASCII name was
    // kept.
    int id = 0;
    {
        TfrmMain window;
        TDM dm(&window);
        ComputerRecord r;
        r.cname = QStringLiteral("财务部服务器");
        r.ipaddress = QStringLiteral("192.0.2.7");
        // Both rows go in through dm's scratch query before the window shows, which is why the
        // list must reach 2.
        id = ComputerRecord::InsertCompute(dm.qryTemp1, r);
        r.cname = QStringLiteral("second");
        ComputerRecord::InsertCompute(dm.qryTemp1, r);
        window.show();
        // QTRY_COMPARE keeps processing events, because the list may fill only after show returns.
        QTRY_COMPARE(rows(window), 2);
        QVERIFY(action(window, "actSetMasterPassword")->isVisible());
        QVERIFY(!action(window, "actChangeMasterPassword")->isVisible());
        QVERIFY(!action(window, "actLockNow")->isEnabled());
        QCOMPARE(action(window, "actLockNow")->shortcut(), QKeySequence(QStringLiteral("Ctrl+L")));

        // Empty, then two that differ, then accepted.
        int step = 0;
        // All three attempts happen in one dialog. The first two OK presses are refused, leave it
        // open and move focus to the field to correct. step becomes 1 only just before the
        // accepting press.
        std::function<void(MasterPasswordDialog*)> drive = [&](MasterPasswordDialog* dialog) {
            QCOMPARE(dialog->windowTitle(), QStringLiteral("设置主密码"));
            if (step == 0) {
                pressOk(dialog);
                QCOMPARE(boxes.lastText(), QStringLiteral("新主密码不能为空。"));
                QCOMPARE(dialog->focusWidget()->objectName(), QStringLiteral("edtNewPassword"));
                fill(dialog, "edtNewPassword", kPassword);
                fill(dialog, "edtConfirmPassword", kPassword + QStringLiteral("x"));
                pressOk(dialog);
                QCOMPARE(boxes.lastText(), QStringLiteral("两次输入的主密码不一致。"));
                QCOMPARE(dialog->focusWidget()->objectName(), QStringLiteral("edtConfirmPassword"));
                fill(dialog, "edtConfirmPassword", kPassword);
                step = 1;
                pressOk(dialog);
            }
        };
        whenModal(drive);
        action(window, "actSetMasterPassword")->trigger();
        // trigger returns only after the modal dialog closes, so step is final here.
        QCOMPARE(step, 1);
        QVERIFY(dm.MasterPasswordSet());
        // The mark is read straight from the database file's head on disk, not through dm.
        QVERIFY(MasterKey::HasMark(MasterKey::ReadFileHead(env.databasePath())));
        QVERIFY(action(window, "actChangeMasterPassword")->isVisible());
        QVERIFY(action(window, "actRemoveMasterPassword")->isVisible());
        QVERIFY(!action(window, "actSetMasterPassword")->isVisible());
        QVERIFY(action(window, "actLockNow")->isEnabled());

        // An editor with a changed name is open when the list locks: it closes, nothing saved.
        window.findChild<QTreeView*>(QStringLiteral("lvCompute"))
            ->setCurrentIndex(
                window.findChild<QTreeView*>(QStringLiteral("lvCompute"))->model()->index(0, 0));
        bool editorSeen = false;
        whenModal<TfrmEditCompute>([&](TfrmEditCompute* editor) {
            editorSeen = true;
            editor->findChild<QLineEdit*>(QStringLiteral("edtCName"))->setText(QStringLiteral("changed"));
            // Ctrl+L goes to the editor first. The fallback trigger covers the case where the
            // shortcut does not reach the main window's action.
            QTest::keyClick(editor, Qt::Key_L, Qt::ControlModifier);
            if (editor->isVisible()) // no window manager gives the shortcut to the main window
                action(window, "actLockNow")->trigger();
        });
        // click blocks until the editor's modal loop ends, here through locking, so the checks
        // below see the locked state.
        window.findChild<QPushButton*>(QStringLiteral("btnEdit"))->click();
        QVERIFY(editorSeen);
        QVERIFY(dm.Locked());
        QVERIFY(!dm.PubConn.IsOpen());
        QCOMPARE(rows(window), 0);
        QVERIFY(window.StatusText().isEmpty());
        // The unlock prompt is reached through the window's accessor and driven directly rather
        // than through whenModal.
        UnlockDialog* unlock = window.UnlockPrompt();
        QVERIFY(unlock);
        QTRY_VERIFY(unlock->isVisible());
        QCOMPARE(unlock->windowTitle(), QStringLiteral("解锁"));

        fill(unlock, "edtMasterPassword", QStringLiteral("wrong"));
        unlock->findChild<QPushButton*>(QStringLiteral("btnUnlock"))->click();
        QCOMPARE(boxes.lastText(), QStringLiteral("主密码不正确。"));
        QVERIFY(dm.Locked());
        // A pause before the next try.
        QVERIFY(!unlock->findChild<QPushButton*>(QStringLiteral("btnUnlock"))->isEnabled());
        QTRY_VERIFY(unlock->findChild<QPushButton*>(QStringLiteral("btnUnlock"))->isEnabled());
        fill(unlock, "edtMasterPassword", kPassword);
        unlock->findChild<QPushButton*>(QStringLiteral("btnUnlock"))->click();
        // The unlock itself takes effect on the click. Reloading the list and removing the prompt
        // are awaited with QTRY.
        QVERIFY(!dm.Locked());
        QTRY_COMPARE(rows(window), 2);
        QTRY_VERIFY(!window.UnlockPrompt());
        // Reading the record through the reopened connection shows that the changed name from the
        // closed editor was not saved.
        DbQuery q(dm.PubConn);
        q.SetSQL(QStringLiteral("select cname from compute where id=:Id"));
        q.SetParam(QStringLiteral("Id"), id);
        q.Open();
        QCOMPARE(q.FieldAsString(0), QStringLiteral("财务部服务器"));
    }

    // A new start: the window shows an empty list and asks; 退出 ends it.
    {
        TfrmMain window;
        TDM dm(&window);
        // A fresh TDM over the password-marked file is not terminated. Once shown, the window
        // still asks for the password and keeps the list empty.
        QVERIFY(!dm.Terminated());
        window.show();
        QTRY_VERIFY(window.UnlockPrompt() && window.UnlockPrompt()->isVisible());
        QCOMPARE(rows(window), 0);
        QVERIFY(!action(window, "actLockNow")->isEnabled());
        window.UnlockPrompt()->findChild<QPushButton*>(QStringLiteral("btnQuit"))->click();
        // Quitting from the prompt hides the main window.
        QTRY_VERIFY(!window.isVisible());
    }

    // Removing it through the menu asks for the current one first.
    {
        TfrmMain window;
        TDM dm(&window);
        window.show();
        QTRY_VERIFY(window.UnlockPrompt() && window.UnlockPrompt()->isVisible());
        fill(window.UnlockPrompt(), "edtMasterPassword", kPassword);
        window.UnlockPrompt()->findChild<QPushButton*>(QStringLiteral("btnUnlock"))->click();
        QTRY_COMPARE(rows(window), 2);
        int tries = 0;
        std::function<void(MasterPasswordDialog*)> drive = [&](MasterPasswordDialog* dialog) {
            QCOMPARE(dialog->windowTitle(), QStringLiteral("取消主密码"));
            fill(dialog, "edtCurrentPassword", QStringLiteral("wrong"));
            pressOk(dialog);
            ++tries;
            QCOMPARE(boxes.lastText(), QStringLiteral("主密码不正确。"));
            fill(dialog, "edtCurrentPassword", kPassword);
            pressOk(dialog);
        };
        whenModal(drive);
        action(window, "actRemoveMasterPassword")->trigger();
        // One refusal counted: the wrong current password was refused once before the right one
        // closed the dialog.
        QCOMPARE(tries, 1);
        QVERIFY(!dm.MasterPasswordSet());
        // Removal clears the file mark while all rows stay readable.
        QVERIFY(!MasterKey::HasMark(MasterKey::ReadFileHead(env.databasePath())));
        QCOMPARE(rows(window), 2);
    }
}

QTEST_MAIN(TestUnlockDialog)
#include "TestUnlockDialog.moc"

// The keyboard goes back to the owner window when a dialog closes.
#include "ui/DialogFocusKeeper.h"

#include <QApplication>
#include <QDialog>
#include <QTest>

class TestDialogFocusKeeper : public QObject
{
    Q_OBJECT
private slots:
    void ownerIsActivatedWhenDialogCloses();
};

void TestDialogFocusKeeper::ownerIsActivatedWhenDialogCloses()
{
    DialogFocusKeeper::Install();
    QWidget owner;
    owner.show();
    QWidget other;
    other.show();
    QDialog dialog(&owner);
    dialog.show();
    dialog.activateWindow();
    QTRY_COMPARE(QApplication::activeWindow(), &dialog);
    // Something else had the keyboard last: only the keeper brings it back to the owner.
    other.activateWindow();
    QTRY_COMPARE(QApplication::activeWindow(), &other);
    dialog.hide();
    QTRY_COMPARE(QApplication::activeWindow(), &owner);
}

QTEST_MAIN(TestDialogFocusKeeper)
#include "TestDialogFocusKeeper.moc"

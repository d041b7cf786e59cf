// The computer editor: its design, the resolution list, loading a record, the input checks, what a
// save stores, and save errors, against a real database in a private folder.
#include "TestSupport.h"

#include "connection/DisplayChoices.h"
#include "core/AppEvents.h"
#include "core/AppPaths.h"
#include "datamodule/DM_Unit.h"
#include "store/ComputerRecord.h"
#include "ui/EditCompute_Unit.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStyleOption>
#include <QTest>
#include <memory>

namespace
{

// Builds a choice captioned and tagged the way DisplayChoices::ChoicesFromModes does for a size,
// so the editor gets lists shaped like the real one.
DisplayChoice sized(int w, int h)
{
    return {QStringLiteral("以【%1x%2】分辨率连接").arg(w).arg(h), QStringLiteral("%1,%2").arg(w).arg(h)};
}

// The full-screen choice, whose "*" tag ends the list of sizes the editor shows.
DisplayChoice fullScreen()
{
    return {QStringLiteral("以【全屏】连接"), QStringLiteral("*")};
}

// A screen of 1920 x 1080 with a few smaller modes, and one mode after the full-screen choice.
QVector<DisplayChoice> standardChoices()
{
    // In the editor this yields four entries with 1440 x 900 selected; the 1920 x 1200 after "*"
    // is never shown.
    return {sized(1024, 768), sized(1280, 1024), sized(1440, 900),
            sized(1600, 900), fullScreen(),      sized(1920, 1200)};
}

// Looks a child up by its object name; the result is null when no child has that name and type, so
// design() checks it before use.
template <typename T> T* child(QWidget* w, const char* name)
{
    return w->findChild<T*>(QString::fromLatin1(name));
}

// A record with port 3390, not the editor's default 3389, and a two-line memo, so a load that
// reads the row can be told from the defaults.
ComputerRecord stored(int fullscreen, int width, int height, const QString& account, const QString& password)
{
    ComputerRecord r;
    r.cname = QStringLiteral("stored pc");
    r.ipaddress = QStringLiteral("10.1.2.3");
    r.ipport = 3390;
    r.account = account;
    r.loginpwd = password;
    r.fullscreen = fullscreen;
    r.screenwidth = width;
    r.screenheight = height;
    r.memo = QStringLiteral("first line\nsecond line");
    return r;
}

} // namespace

// Each test gets a new folder, a message-box recorder and a data module from init() and loses them
// in cleanup(), so rows, files and recorded boxes do not carry over.
class TestEditCompute : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void design();
    void newDialogStartsEmpty();
    void resolutionList_data();
    void resolutionList();
    void checkBoxesSwitchFields();
    void enterAndEscapeDoNothing();
    void results_data();
    void results();
    void memoLimit();

    void loadCompute_data();
    void loadCompute();
    void loadErrorEndsDialog();

    void inputChecks_data();
    void inputChecks();
    void storedValues_data();
    void storedValues();
    void updateKeepsId();
    void longStoredValuesSurviveEdit();
    void saveErrors_data();
    void saveErrors();

private:
    // Opens the editor on record editid, or on a new record when it is -1, with the given
    // resolution choices.
    std::unique_ptr<TfrmEditCompute> open(int editid,
                                          const QVector<DisplayChoice>& choices = standardChoices());
    // Fills the fields a save needs, with valid values.
    void fillValid(TfrmEditCompute* d);
    // Rows in compute, counted straight from the database rather than through the editor.
    int rowCount();
    ComputerRecord read(int id);

    // cleanup() resets these in the reverse order of init(), so the data module goes before the
    // recorder and before the folder it was made in.
    std::unique_ptr<TestEnvironment> m_env;
    std::unique_ptr<MessageRecorder> m_boxes;
    std::unique_ptr<TDM> m_dm;
};

// Runs once before all tests; port 9 on the local machine is the discard port, so a request made
// during a test goes nowhere off the host.
void TestEditCompute::initTestCase()
{
    // No advert service is ever reached.
    qputenv("ZELVANE_AD_URL", "http://127.0.0.1:9/Home/DARAVGetAD");
}

// The data module opens the database in the new folder; the screen size is pinned at 1920 x 1080,
// the size the full-screen rows of storedValues expect back.
void TestEditCompute::init()
{
    m_env = std::make_unique<TestEnvironment>();
    m_boxes = std::make_unique<MessageRecorder>();
    m_dm = std::make_unique<TDM>(nullptr);
    QVERIFY(m_dm->PubConn.IsOpen());
    ScreenPixelWidth = 1920;
    ScreenPixelHeight = 1080;
}

void TestEditCompute::cleanup()
{
    m_dm.reset();
    m_boxes.reset();
    m_env.reset();
}

std::unique_ptr<TfrmEditCompute> TestEditCompute::open(int editid, const QVector<DisplayChoice>& choices)
{
    // CreateIt is given no parent, so the unique_ptr alone owns the dialog.
    std::unique_ptr<TfrmEditCompute> d(TfrmEditCompute::CreateIt(nullptr, editid, choices));
    d->show();
    // A failed wait only warns, so the test goes on and its own checks decide.
    if (!QTest::qWaitForWindowActive(d.get()))
        qWarning("editor did not become active");
    return d;
}

// The port and account keep their defaults, 3389 and Administrator, so with these three every
// input check passes.
void TestEditCompute::fillValid(TfrmEditCompute* d)
{
    child<QLineEdit>(d, "edtCName")->setText(QStringLiteral("pc"));
    child<QLineEdit>(d, "edtIPAddress")->setText(QStringLiteral("192.168.1.20"));
    child<QLineEdit>(d, "edtLoginPWD")->setText(QStringLiteral("secret"));
}

int TestEditCompute::rowCount()
{
    DbQuery q(m_dm->PubConn);
    q.SetSQL(QStringLiteral("select count(*) from compute"));
    q.Open();
    return static_cast<int>(q.FieldAsInteger(0));
}

ComputerRecord TestEditCompute::read(int id)
{
    DbQuery q(m_dm->PubConn);
    ComputerRecord::ReadCompute(q, id);
    return ComputerRecord::FromCurrentRow(q);
}

// Checks the layout against fixed pixel figures: size, centring, each edit's place and limit with
// its label, the other widgets, the password mask, the buttons' default state and the Tab order.
void TestEditCompute::design()
{
    auto d = open(-1);
    QCOMPARE(d->windowTitle(), QStringLiteral("编辑计算机"));
    // Equal minimum and maximum sizes keep the dialog from being resized.
    QCOMPARE(d->size(), QSize(373, 342));
    QCOMPARE(d->minimumSize(), d->maximumSize());
    QVERIFY(!(d->windowFlags() & Qt::WindowMaximizeButtonHint));
    QVERIFY(!(d->windowFlags() & Qt::WindowMinimizeButtonHint));
    const QPoint centre = d->screen()->availableGeometry().center();
    // The frame must be centred on the available area of its screen to within one pixel, leaving
    // room for rounding.
    QVERIFY(qAbs(d->frameGeometry().center().x() - centre.x()) <= 1);
    QVERIFY(qAbs(d->frameGeometry().center().y() - centre.y()) <= 1);

    // One entry per edit: its place, its input limit and the label whose buddy it must be.
    const struct {
        const char* name;
        QRect place;
        int maxLength;
        const char* label;
        const char* labelText;
    } edits[] = {{"edtCName", {80, 32, 261, 21}, 64, "lblCName", "计算机名:"},
                 {"edtIPAddress", {80, 68, 153, 21}, 15, "lblIPAddress", "IP地址:"},
                 {"edtIPPort", {292, 68, 49, 21}, 15, "lblIPPort", "远程端口:"},
                 {"edtAccount", {80, 133, 97, 21}, 64, "lblAccount", "登录账号:"},
                 {"edtLoginPWD", {240, 133, 101, 21}, 64, "lblLoginPWD", "登录密码:"}};
    for (const auto& e : edits) {
        QLineEdit* edit = child<QLineEdit>(d.get(), e.name);
        QVERIFY2(edit, e.name);
        QCOMPARE(edit->geometry(), e.place);
        QCOMPARE(edit->maxLength(), e.maxLength);
        // Its label stands to its left, 13 high, and its text fits.
        QLabel* label = child<QLabel>(d.get(), e.label);
        QVERIFY2(label, e.label);
        QCOMPARE(label->text(), QString::fromUtf8(e.labelText));
        QCOMPARE(label->buddy(), edit);
        QCOMPARE(label->height(), 13);
        QVERIFY(label->geometry().right() < edit->x());
        QVERIFY(label->geometry().center().y() >= edit->y() &&
                label->geometry().center().y() <= edit->y() + 21);
        // The label's text must fit its width in the current font, so no character is clipped.
        QVERIFY2(label->fontMetrics().horizontalAdvance(label->text()) <= label->width(), e.label);
    }
    QCOMPARE(child<QPlainTextEdit>(d.get(), "mmMemo")->geometry(), QRect(78, 230, 266, 47));
    QCOMPARE(child<QComboBox>(d.get(), "cbDisplay")->geometry(), QRect(139, 166, 202, 22));
    QCOMPARE(child<QLabel>(d.get(), "Label1")->text(), QStringLiteral("备注:"));
    QCOMPARE(child<QLabel>(d.get(), "Label1")->pos(), QPoint(46, 230));
    QCOMPARE(child<QWidget>(d.get(), "Bevel1")->geometry().topLeft(), QPoint(8, 285));
    QCOMPARE(child<QWidget>(d.get(), "Bevel1")->width(), 357);
    QCOMPARE(child<QPushButton>(d.get(), "btnSave")->geometry(), QRect(180, 300, 75, 25));
    QCOMPARE(child<QPushButton>(d.get(), "btnCancel")->geometry(), QRect(266, 300, 75, 25));
    QCOMPARE(child<QLineEdit>(d.get(), "edtCName")->toolTip(), QStringLiteral("取个方便您记忆的名称"));

    // The password shows as stars.
    QLineEdit* pwd = child<QLineEdit>(d.get(), "edtLoginPWD");
    QCOMPARE(pwd->echoMode(), QLineEdit::Password);
    QStyleOptionFrame option;
    option.initFrom(pwd);
    // The style is asked which character it draws for passwords, with the edit's own options, so a
    // style drawing another mask fails here.
    QCOMPARE(pwd->style()->styleHint(QStyle::SH_LineEdit_PasswordCharacter, &option, pwd), int('*'));

    // Neither button is the default: Enter and Escape mean nothing to the dialog as a whole.
    QVERIFY(!child<QPushButton>(d.get(), "btnSave")->isDefault());
    QVERIFY(!child<QPushButton>(d.get(), "btnCancel")->isDefault());

    // Tab order, as designed.
    const QStringList order = {"edtCName",   "edtIPAddress", "edtIPPort",    "cbNotSaveAccount",
                               "edtAccount", "edtLoginPWD",  "cbFullScreen", "cbDisplay",
                               "cbDriver",   "mmMemo",       "btnSave",      "btnCancel"};
    // This puts cbDisplay into the walk below, between cbFullScreen and cbDriver.
    child<QCheckBox>(d.get(), "cbFullScreen")->setChecked(false); // cbDisplay takes focus only when enabled
    QWidget* w = child<QWidget>(d.get(), "edtCName");
    // Each step walks the focus chain past widgets that take no Tab focus, are disabled or hidden,
    // or have no name or an internal name starting with qt_, so only the designed fields are
    // compared.
    for (int i = 1; i < order.size(); ++i) {
        do
            w = w->nextInFocusChain();
        while (!(w->focusPolicy() & Qt::TabFocus) || !w->isEnabled() || !w->isVisibleTo(d.get()) ||
               w->objectName().isEmpty() || w->objectName().startsWith(QLatin1String("qt_")));
        QCOMPARE(w->objectName(), order.at(i));
    }
}

// EditID -1 marks a new record; the port and account start filled, full screen is ticked with the
// size list off, and 1440 x 900 is preselected from standardChoices.
void TestEditCompute::newDialogStartsEmpty()
{
    auto d = open(-1);
    QCOMPARE(d->EditID, -1);
    QCOMPARE(child<QLineEdit>(d.get(), "edtCName")->text(), QString());
    QCOMPARE(child<QLineEdit>(d.get(), "edtIPAddress")->text(), QString());
    QCOMPARE(child<QLineEdit>(d.get(), "edtIPPort")->text(), QStringLiteral("3389"));
    QCOMPARE(child<QLineEdit>(d.get(), "edtAccount")->text(), QStringLiteral("Administrator"));
    QCOMPARE(child<QLineEdit>(d.get(), "edtLoginPWD")->text(), QString());
    QVERIFY(!child<QCheckBox>(d.get(), "cbNotSaveAccount")->isChecked());
    QVERIFY(child<QLineEdit>(d.get(), "edtAccount")->isEnabled());
    QVERIFY(child<QLineEdit>(d.get(), "edtLoginPWD")->isEnabled());
    QVERIFY(child<QCheckBox>(d.get(), "cbFullScreen")->isChecked());
    QVERIFY(!child<QCheckBox>(d.get(), "cbDriver")->isChecked());
    QComboBox* display = child<QComboBox>(d.get(), "cbDisplay");
    QVERIFY(!display->isEnabled());
    QCOMPARE(display->currentText(), QStringLiteral("1440x900"));
    QCOMPARE(child<QPlainTextEdit>(d.get(), "mmMemo")->toPlainText(), QString());
    QVERIFY(m_boxes->requests.isEmpty());
}

// The list takes the choices up to the first "*" and shows each as WxH; the selected entry is the
// last 1440 x 900 among them, else the last entry, and -1 when the list is empty.
void TestEditCompute::resolutionList_data()
{
    QTest::addColumn<QVector<DisplayChoice>>("choices");
    QTest::addColumn<QStringList>("entries");
    QTest::addColumn<int>("selected");

    QTest::newRow("stops at full screen; 1440x900 chosen")
        << standardChoices() << QStringList{"1024x768", "1280x1024", "1440x900", "1600x900"} << 2;
    QTest::newRow("full screen first: empty")
        << QVector<DisplayChoice>{fullScreen(), sized(1024, 768)} << QStringList() << -1;
    QTest::newRow("no choices") << QVector<DisplayChoice>() << QStringList() << -1;
    QTest::newRow("no 1440x900: the last") << QVector<DisplayChoice>{sized(1024, 768), sized(1280, 1024)}
                                           << QStringList{"1024x768", "1280x1024"} << 1;
    // Three 1440 x 900 choices: the one after "*" is not listed, and of the two listed the later,
    // at index 2, is selected.
    QTest::newRow("1440x900 twice: the last one")
        << QVector<DisplayChoice>{sized(1440, 900), sized(1600, 900), sized(1440, 900), fullScreen(),
                                  sized(1440, 900)}
        << QStringList{"1440x900", "1600x900", "1440x900"} << 2;
    QTest::newRow("two full-screen choices: the first ends the list")
        << QVector<DisplayChoice>{sized(1024, 768), fullScreen(), sized(1280, 1024), fullScreen()}
        << QStringList{"1024x768"} << 0;
}

void TestEditCompute::resolutionList()
{
    QFETCH(QVector<DisplayChoice>, choices);
    QFETCH(QStringList, entries);
    QFETCH(int, selected);

    auto d = open(-1, choices);
    QComboBox* display = child<QComboBox>(d.get(), "cbDisplay");
    QStringList shown;
    for (int i = 0; i < display->count(); ++i)
        shown.append(display->itemText(i));
    QCOMPARE(shown, entries);
    QCOMPARE(display->currentIndex(), selected);
}

void TestEditCompute::checkBoxesSwitchFields()
{
    auto d = open(-1);
    QCheckBox* full = child<QCheckBox>(d.get(), "cbFullScreen");
    QCheckBox* notSave = child<QCheckBox>(d.get(), "cbNotSaveAccount");
    // The click lands 5 pixels in, at half height, where the box itself is drawn; each click flips
    // the box and with it the fields it controls.
    QTest::mouseClick(full, Qt::LeftButton, {}, QPoint(5, full->height() / 2));
    QVERIFY(child<QComboBox>(d.get(), "cbDisplay")->isEnabled());
    QTest::mouseClick(full, Qt::LeftButton, {}, QPoint(5, full->height() / 2));
    QVERIFY(!child<QComboBox>(d.get(), "cbDisplay")->isEnabled());

    QTest::mouseClick(notSave, Qt::LeftButton, {}, QPoint(5, notSave->height() / 2));
    QVERIFY(!child<QLineEdit>(d.get(), "edtAccount")->isEnabled());
    QVERIFY(!child<QLineEdit>(d.get(), "edtLoginPWD")->isEnabled());
    QTest::mouseClick(notSave, Qt::LeftButton, {}, QPoint(5, notSave->height() / 2));
    QVERIFY(child<QLineEdit>(d.get(), "edtAccount")->isEnabled());
    QVERIFY(child<QLineEdit>(d.get(), "edtLoginPWD")->isEnabled());
}

void TestEditCompute::enterAndEscapeDoNothing()
{
    auto d = open(-1);
    fillValid(d.get());
    QLineEdit* name = child<QLineEdit>(d.get(), "edtCName");
    name->setFocus();
    QTest::keyClick(name, Qt::Key_Return);
    QTest::keyClick(name, Qt::Key_Enter, Qt::KeypadModifier);
    QTest::keyClick(name, Qt::Key_Escape);
    // After Save has had the focus once (it then counts as the default in some toolkits).
    child<QPushButton>(d.get(), "btnSave")->setFocus();
    name->setFocus();
    QTest::keyClick(name, Qt::Key_Return);
    // Escape goes to the dialog itself this time, not to a field.
    QTest::keyClick(d.get(), Qt::Key_Escape);
    // Still open, with no result and no row stored: none of the keys above saved or cancelled.
    QVERIFY(d->isVisible());
    QCOMPARE(d->result(), int(TfrmEditCompute::mrNone));
    QCOMPARE(rowCount(), 0);

    // Alt+S presses Save.
    QTest::keyClick(d.get(), Qt::Key_S, Qt::AltModifier);
    // QTRY_VERIFY keeps processing events until the dialog hides.
    QTRY_VERIFY(!d->isVisible());
    QCOMPARE(d->result(), int(TfrmEditCompute::mrOk));
    QCOMPARE(rowCount(), 1);
}

// Every way of ending the dialog, with its result; Enter on a focused button presses that button.
void TestEditCompute::results_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<int>("result");
    QTest::newRow("save") << "save" << int(TfrmEditCompute::mrOk);
    QTest::newRow("cancel button") << "cancel" << int(TfrmEditCompute::mrCancel);
    QTest::newRow("Alt+C") << "alt+c" << int(TfrmEditCompute::mrCancel);
    QTest::newRow("closing the window") << "close" << int(TfrmEditCompute::mrCancel);
    QTest::newRow("Enter on focused Save") << "enter-save" << int(TfrmEditCompute::mrOk);
    QTest::newRow("Enter on focused Cancel") << "enter-cancel" << int(TfrmEditCompute::mrCancel);
}

// The fields are filled validly first, so a Save stores one row and any other ending stores none.
void TestEditCompute::results()
{
    QFETCH(QString, how);
    QFETCH(int, result);
    auto d = open(-1);
    fillValid(d.get());
    if (how == QLatin1String("save"))
        child<QPushButton>(d.get(), "btnSave")->click();
    else if (how == QLatin1String("cancel"))
        child<QPushButton>(d.get(), "btnCancel")->click();
    else if (how == QLatin1String("alt+c"))
        QTest::keyClick(d.get(), Qt::Key_C, Qt::AltModifier);
    else if (how.startsWith(QLatin1String("enter-"))) {
        QPushButton* button =
            child<QPushButton>(d.get(), how.endsWith(QLatin1String("save")) ? "btnSave" : "btnCancel");
        button->setFocus();
        QTest::keyClick(button, Qt::Key_Return);
    } else
        d->close();
    QTRY_VERIFY(!d->isVisible());
    QCOMPARE(d->result(), result);
    QCOMPARE(rowCount(), result == TfrmEditCompute::mrOk ? 1 : 0);
}

// Shows the memo limit at 256: 250 characters plus a 10-character paste keeps 6, and three typed
// letters add nothing.
void TestEditCompute::memoLimit()
{
    auto d = open(-1);
    QPlainTextEdit* memo = child<QPlainTextEdit>(d.get(), "mmMemo");
    memo->setFocus();
    // A paste beyond the limit is cut at its end; typing at the limit adds nothing.
    memo->insertPlainText(QString(250, QLatin1Char('a')));
    memo->insertPlainText(QStringLiteral("0123456789"));
    QCOMPARE(memo->toPlainText(), QString(250, QLatin1Char('a')) + QStringLiteral("012345"));
    QTest::keyClicks(memo, QStringLiteral("xyz"));
    QCOMPARE(memo->toPlainText().size(), TfrmEditCompute::kMemoMaxLength);
    // Text in the middle: only the inserted part is cut.
    QTextCursor cursor = memo->textCursor();
    cursor.setPosition(0);
    memo->setTextCursor(cursor);
    // Deleting the first a leaves 255 characters, room for one more: B is kept and C dropped,
    // giving B, 249 a's and the six digits.
    QTest::keyClick(memo, Qt::Key_Delete);
    QTest::keyClicks(memo, QStringLiteral("BC"));
    QCOMPARE(memo->toPlainText(),
             QStringLiteral("B") + QString(249, QLatin1Char('a')) + QStringLiteral("012345"));
}

// A record is stored with these values and the editor opened on it; the other columns say what its
// boxes must show.
void TestEditCompute::loadCompute_data()
{
    QTest::addColumn<int>("fullscreen");
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<QString>("account");
    QTest::addColumn<QString>("password");
    QTest::addColumn<int>("driver");
    QTest::addColumn<bool>("notSaveTicked");
    QTest::addColumn<bool>("fullTicked");
    QTest::addColumn<QString>("entry"); // "" = none selected

    QTest::newRow("windowed, size in list") << 1 << 1280 << 1024 << "admin"
                                            << "pw" << 1 << false << false << "1280x1024";
    // A windowed size absent from the list leaves no entry selected, so the combo text is empty.
    QTest::newRow("windowed, size not in list") << 1 << 1366 << 768 << "admin"
                                                << "pw" << 0 << false << false << "";
    // Any mode value other than 2 loads as windowed, and a driver value of 2 leaves cbDriver
    // unticked.
    QTest::newRow("other mode value is windowed") << 0 << 1600 << 900 << "admin"
                                                  << "pw" << 2 << false << false << "1600x900";
    // With full screen ticked, the stored 1920 x 1080 leaves the preset 1440 x 900 in place.
    QTest::newRow("full screen keeps the default entry") << 2 << 1920 << 1080 << "admin"
                                                         << "pw" << 0 << false << true << "1440x900";
    // Account and password both empty tick not-save, which shows the default account and an empty
    // password in disabled fields.
    QTest::newRow("empty login") << 2 << 1920 << 1080 << ""
                                 << "" << 0 << true << true << "1440x900";
    // Blank counts as empty: a space and a tab tick not-save as well.
    QTest::newRow("blank login") << 2 << 1920 << 1080 << " "
                                 << "\t" << 0 << true << true << "1440x900";
    // A password alone is enough to leave not-save unticked.
    QTest::newRow("password only") << 2 << 1920 << 1080 << ""
                                   << "pw" << 0 << false << true << "1440x900";
}

void TestEditCompute::loadCompute()
{
    QFETCH(int, fullscreen);
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(QString, account);
    QFETCH(QString, password);
    QFETCH(int, driver);
    QFETCH(bool, notSaveTicked);
    QFETCH(bool, fullTicked);
    QFETCH(QString, entry);

    ComputerRecord r = stored(fullscreen, width, height, account, password);
    r.driver = driver;
    // At 304 characters this is well past the 256 the memo takes when typed.
    r.memo =
        QStringLiteral("x").repeated(300) + QStringLiteral("\nend"); // loaded whole, past the input limit
    const int id = ComputerRecord::InsertCompute(m_dm->qryTemp1, r);
    auto d = open(id);

    QCOMPARE(d->EditID, id);
    QCOMPARE(child<QLineEdit>(d.get(), "edtCName")->text(), r.cname);
    QCOMPARE(child<QLineEdit>(d.get(), "edtIPAddress")->text(), r.ipaddress);
    // The port shows the stored 3390, not the default.
    QCOMPARE(child<QLineEdit>(d.get(), "edtIPPort")->text(), QStringLiteral("3390"));
    QCOMPARE(child<QCheckBox>(d.get(), "cbNotSaveAccount")->isChecked(), notSaveTicked);
    QCOMPARE(child<QLineEdit>(d.get(), "edtAccount")->isEnabled(), !notSaveTicked);
    QCOMPARE(child<QLineEdit>(d.get(), "edtLoginPWD")->isEnabled(), !notSaveTicked);
    QCOMPARE(child<QLineEdit>(d.get(), "edtAccount")->text(),
             notSaveTicked ? QStringLiteral("Administrator") : account);
    QCOMPARE(child<QLineEdit>(d.get(), "edtLoginPWD")->text(), notSaveTicked ? QString() : password);
    QCOMPARE(child<QCheckBox>(d.get(), "cbFullScreen")->isChecked(), fullTicked);
    QCOMPARE(child<QComboBox>(d.get(), "cbDisplay")->isEnabled(), !fullTicked);
    QCOMPARE(child<QComboBox>(d.get(), "cbDisplay")->currentText(), entry);
    QCOMPARE(child<QCheckBox>(d.get(), "cbDriver")->isChecked(), driver == 1);
    QCOMPARE(child<QPlainTextEdit>(d.get(), "mmMemo")->toPlainText(), r.memo);
    QVERIFY(m_boxes->requests.isEmpty());
}

// The table is dropped after the record is stored, so the load fails: the dialog ends itself with
// mrCancel after one error box whose engine message names the table.
void TestEditCompute::loadErrorEndsDialog()
{
    const int id = ComputerRecord::InsertCompute(m_dm->qryTemp1, stored(2, 1920, 1080, "a", "b"));
    m_dm->PubConn.ExecSQL(QStringLiteral("drop table compute"));
    // Built without open(), since the dialog hides before it could become active.
    std::unique_ptr<TfrmEditCompute> d(TfrmEditCompute::CreateIt(nullptr, id, standardChoices()));
    d->show();
    QTRY_VERIFY(!d->isVisible());
    QCOMPARE(d->result(), int(TfrmEditCompute::mrCancel));
    QCOMPARE(m_boxes->requests.size(), 1);
    // The caption is the program's name, unlike the save caption the input checks use.
    QCOMPARE(m_boxes->requests.first().caption, QStringLiteral("Zelvane"));
    QCOMPARE(m_boxes->requests.first().icon, MessageBox::Icon::Error);
    QVERIFY(m_boxes->requests.first().text.contains(QStringLiteral("compute"), Qt::CaseInsensitive));
}

// Each row fills the fields, presses Save and names the message and the field that must get focus.
// The checks run in the order name, address, port, account, password, size, and only the first to
// fail shows a box.
void TestEditCompute::inputChecks_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("port");
    QTest::addColumn<bool>("notSave");
    QTest::addColumn<QString>("account");
    QTest::addColumn<QString>("password");
    QTest::addColumn<bool>("windowed");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("focus");

    QTest::newRow("empty name") << ""
                                << ""
                                << "" << false << ""
                                << "" << false << "请给远程服务器取个名字方便自己记忆"
                                << "edtCName";
    // The name is trimmed of spaces and control characters, including \x1f, before it is tested
    // for empty.
    QTest::newRow("name of spaces and controls") << " \t\r\n\x1f"
                                                 << "10.0.0.1"
                                                 << "3389" << false << "a"
                                                 << "b" << false << "请给远程服务器取个名字方便自己记忆"
                                                 << "edtCName";
    QTest::newRow("blank address") << "pc"
                                   << "  "
                                   << "3389" << false << "a"
                                   << "b" << false << "请输入远程计算机的IP地址"
                                   << "edtIPAddress";
    // An empty or blank port has its own message; a port that is not a whole number gets another.
    QTest::newRow("empty port") << "pc"
                                << "10.0.0.1"
                                << "" << false << "a"
                                << "b" << false << "请输入远程计算机的远程桌面端口"
                                << "edtIPPort";
    QTest::newRow("blank port") << "pc"
                                << "10.0.0.1"
                                << "  " << false << "a"
                                << "b" << false << "请输入远程计算机的远程桌面端口"
                                << "edtIPPort";
    // A trailing space makes the port invalid, though storedValues shows a leading space is
    // accepted.
    QTest::newRow("port with trailing space") << "pc"
                                              << "10.0.0.1"
                                              << "3389 " << false << "a"
                                              << "b" << false << "请输入有效的远程桌面端口"
                                              << "edtIPPort";
    QTest::newRow("port not a number") << "pc"
                                       << "10.0.0.1"
                                       << "33a9" << false << "a"
                                       << "b" << false << "请输入有效的远程桌面端口"
                                       << "edtIPPort";
    // 4294967296 is 2^32, more than any 32-bit value holds, so it is rejected as invalid.
    QTest::newRow("port beyond 32 bits") << "pc"
                                         << "10.0.0.1"
                                         << "4294967296" << false << "a"
                                         << "b" << false << "请输入有效的远程桌面端口"
                                         << "edtIPPort";
    QTest::newRow("blank account") << "pc"
                                   << "10.0.0.1"
                                   << "3389" << false << " "
                                   << "b" << false << "请输入远程计算机的登录账号"
                                   << "edtAccount";
    QTest::newRow("blank password") << "pc"
                                    << "10.0.0.1"
                                    << "3389" << false << "a"
                                    << "  " << false << "请输入远程计算机的登录密码"
                                    << "edtLoginPWD";
    // Windowed with no entry selected fails the size check.
    QTest::newRow("windowed without a size") << "pc"
                                             << "10.0.0.1"
                                             << "3389" << false << "a"
                                             << "b" << true << "请选择远程桌面的分辨率"
                                             << "cbDisplay";
    // Every field is bad here, and only the name's message is shown.
    QTest::newRow("first failing check wins") << ""
                                              << ""
                                              << "x" << false << ""
                                              << "" << true << "请给远程服务器取个名字方便自己记忆"
                                              << "edtCName";
    // With not-save ticked the blank account and password pass, but the size is still checked.
    QTest::newRow("not saving skips login checks, not the size") << "pc"
                                                                 << "10.0.0.1"
                                                                 << "3389" << true << ""
                                                                 << "" << true << "请选择远程桌面的分辨率"
                                                                 << "cbDisplay";
}

void TestEditCompute::inputChecks()
{
    QFETCH(QString, name);
    QFETCH(QString, address);
    QFETCH(QString, port);
    QFETCH(bool, notSave);
    QFETCH(QString, account);
    QFETCH(QString, password);
    QFETCH(bool, windowed);
    QFETCH(QString, text);
    QFETCH(QString, focus);

    auto d = open(-1);
    child<QLineEdit>(d.get(), "edtCName")->setText(name);
    child<QLineEdit>(d.get(), "edtIPAddress")->setText(address);
    child<QLineEdit>(d.get(), "edtIPPort")->setText(port);
    child<QCheckBox>(d.get(), "cbNotSaveAccount")->setChecked(notSave);
    child<QLineEdit>(d.get(), "edtAccount")->setText(account);
    child<QLineEdit>(d.get(), "edtLoginPWD")->setText(password);
    if (windowed) {
        child<QCheckBox>(d.get(), "cbFullScreen")->setChecked(false);
        child<QComboBox>(d.get(), "cbDisplay")->setCurrentIndex(-1);
    }
    // Save takes the focus first, so the later focus check shows the dialog moving it to the
    // failing field.
    child<QPushButton>(d.get(), "btnSave")->setFocus();
    child<QPushButton>(d.get(), "btnSave")->click();

    QCOMPARE(m_boxes->requests.size(), 1);
    const MessageBox::Request& box = m_boxes->requests.first();
    QCOMPARE(box.text, text);
    QCOMPARE(box.caption, QStringLiteral("保存"));
    QCOMPARE(box.icon, MessageBox::Icon::Warning);
    QCOMPARE(box.buttons, MessageBox::Buttons::Ok);
    QCOMPARE(box.owner, d.get());
    QVERIFY(QApplication::focusWidget());
    QCOMPARE(QApplication::focusWidget()->objectName(), focus);
    // A failed check keeps the dialog open with its text intact and stores no row.
    QVERIFY(d->isVisible());
    QCOMPARE(d->result(), int(TfrmEditCompute::mrNone));
    QCOMPARE(child<QLineEdit>(d.get(), "edtCName")->text(), name);
    QCOMPARE(rowCount(), 0);
}

// The first columns are typed into the dialog; the rest are what the row must hold after Save.
void TestEditCompute::storedValues_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("port");
    QTest::addColumn<bool>("notSave");
    QTest::addColumn<QString>("account");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("entry"); // "" = full screen
    QTest::addColumn<bool>("driver");
    QTest::addColumn<QString>("memo");
    // What is stored:
    QTest::addColumn<QString>("cname");
    QTest::addColumn<int>("ipport");
    QTest::addColumn<QString>("storedAccount");
    QTest::addColumn<QString>("storedPassword");
    QTest::addColumn<QSize>("size");

    const QSize screen(1920, 1080);
    // Name, account and password are trimmed, the address is stored as typed, spaces and all;
    // full-screen rows expect the 1920 x 1080 pinned in init().
    QTest::newRow("name trimmed, address not") << "  pc 1 \t"
                                               << " 10.0.0.1 "
                                               << "3389" << false << " admin "
                                               << " p w "
                                               << "" << false << ""
                                               << "pc 1" << 3389 << "admin"
                                               << "p w" << screen;
    QTest::newRow("leading space in port") << "pc"
                                           << "10.0.0.1"
                                           << " 3389" << false << "a"
                                           << "b"
                                           << "" << false << ""
                                           << "pc" << 3389 << "a"
                                           << "b" << screen;
    // A $ prefix reads as hexadecimal: D3D is 13 x 256 + 3 x 16 + 13 = 3389.
    QTest::newRow("hexadecimal port") << "pc"
                                      << "10.0.0.1"
                                      << "$D3D" << false << "a"
                                      << "b"
                                      << "" << false << ""
                                      << "pc" << 3389 << "a"
                                      << "b" << screen;
    // 0x reads as hexadecimal too: 0D3E is one above 0D3D, so 3390.
    QTest::newRow("0x port") << "pc"
                             << "10.0.0.1"
                             << "0x0D3E" << false << "a"
                             << "b"
                             << "" << false << ""
                             << "pc" << 3390 << "a"
                             << "b" << screen;
    // The port is stored as typed with no 1 to 65535 range check: 70000, 0 and -3389 all save.
    QTest::newRow("port above 65535 as typed") << "pc"
                                               << "10.0.0.1"
                                               << "70000" << false << "a"
                                               << "b"
                                               << "" << false << ""
                                               << "pc" << 70000 << "a"
                                               << "b" << screen;
    QTest::newRow("port 0 as typed") << "pc"
                                     << "10.0.0.1"
                                     << "0" << false << "a"
                                     << "b"
                                     << "" << false << ""
                                     << "pc" << 0 << "a"
                                     << "b" << screen;
    QTest::newRow("negative port as typed") << "pc"
                                            << "10.0.0.1"
                                            << "-3389" << false << "a"
                                            << "b"
                                            << "" << false << ""
                                            << "pc" << -3389 << "a"
                                            << "b" << screen;
    // U+3000 is not trimmed, so two ideographic spaces pass the name check and are stored
    // unchanged.
    QTest::newRow("ideographic spaces are a name")
        << QStringLiteral("\u3000\u3000") << "10.0.0.1"
        << "3389" << false << "a"
        << "b"
        << "" << false << "" << QStringLiteral("\u3000\u3000") << 3389 << "a"
        << "b" << screen;
    // Not saving the login stores an empty account and password, whatever the fields held.
    QTest::newRow("login not saved") << "pc"
                                     << "10.0.0.1"
                                     << "3389" << true << "admin"
                                     << "secret"
                                     << "" << false << ""
                                     << "pc" << 3389 << ""
                                     << "" << screen;
    // Quotes and comment markers are stored as typed in every text column.
    QTest::newRow("quotes stored as typed") << "it's"
                                            << "10.0.0.1'--"
                                            << "3389" << false << "o'neil"
                                            << "p'w\""
                                            << "" << false << "a 'note'"
                                            << "it's" << 3389 << "o'neil"
                                            << "p'w\"" << screen;
    // A size picked from the list saves as mode 1 with that width and height; the memo keeps its
    // trailing line break.
    QTest::newRow("windowed size from the list") << "pc"
                                                 << "10.0.0.1"
                                                 << "3389" << false << "a"
                                                 << "b"
                                                 << "1280x1024" << true << "line 1\nline 2\n"
                                                 << "pc" << 3389 << "a"
                                                 << "b" << QSize(1280, 1024);
}

// Types the row's values, picks a size when entry is given, saves, and reads the new row back
// column by column.
void TestEditCompute::storedValues()
{
    QFETCH(QString, name);
    QFETCH(QString, address);
    QFETCH(QString, port);
    QFETCH(bool, notSave);
    QFETCH(QString, account);
    QFETCH(QString, password);
    QFETCH(QString, entry);
    QFETCH(bool, driver);
    QFETCH(QString, memo);
    QFETCH(QString, cname);
    QFETCH(int, ipport);
    QFETCH(QString, storedAccount);
    QFETCH(QString, storedPassword);
    QFETCH(QSize, size);

    // Rows before this one: the file is written for the new row's own id.
    ComputerRecord::InsertCompute(m_dm->qryTemp1, stored(2, 1, 1, "x", "y"));
    ComputerRecord::InsertCompute(m_dm->qryTemp1, stored(2, 1, 1, "x", "y"));

    auto d = open(-1);
    child<QLineEdit>(d.get(), "edtCName")->setText(name);
    child<QLineEdit>(d.get(), "edtIPAddress")->setText(address);
    child<QLineEdit>(d.get(), "edtIPPort")->setText(port);
    child<QLineEdit>(d.get(), "edtAccount")->setText(account);
    child<QLineEdit>(d.get(), "edtLoginPWD")->setText(password);
    child<QCheckBox>(d.get(), "cbNotSaveAccount")->setChecked(notSave);
    child<QCheckBox>(d.get(), "cbDriver")->setChecked(driver);
    child<QPlainTextEdit>(d.get(), "mmMemo")->setPlainText(memo);
    if (!entry.isEmpty()) {
        QComboBox* display = child<QComboBox>(d.get(), "cbDisplay");
        child<QCheckBox>(d.get(), "cbFullScreen")->setChecked(false);
        // findText picks the entry by its shown WxH text.
        display->setCurrentIndex(display->findText(entry));
    }
    child<QPushButton>(d.get(), "btnSave")->click();

    QCOMPARE(m_boxes->requests.size(), 0);
    QCOMPARE(d->result(), int(TfrmEditCompute::mrOk));
    QCOMPARE(rowCount(), 3);
    // The new row has id 3, after the two inserted above.
    const ComputerRecord r = read(3);
    QCOMPARE(r.cname, cname);
    QCOMPARE(r.ipaddress, address);
    QCOMPARE(r.ipport, ipport);
    QCOMPARE(r.account, storedAccount);
    QCOMPARE(r.loginpwd, storedPassword);
    // Mode 2 is stored for full screen, 1 for a size from the list.
    QCOMPARE(r.fullscreen, entry.isEmpty() ? 2 : 1);
    QCOMPARE(QSize(r.screenwidth, r.screenheight), size);
    QCOMPARE(r.driver, driver ? 1 : 0);
    QCOMPARE(r.memo, memo);
    QVERIFY(QFile::exists(AppPaths::ConnectionFilePath(3)));
    // The two rows inserted directly have no connection file, so only id 3's file exists.
    QVERIFY(!QFile::exists(AppPaths::ConnectionFilePath(2)));
}

// Saving an existing record updates it in place: the id and row count stay, only the edited name
// changes, trimmed, untouched fields keep their stored values, and the other row is left alone.
void TestEditCompute::updateKeepsId()
{
    const int other = ComputerRecord::InsertCompute(m_dm->qryTemp1, stored(2, 1920, 1080, "a", "b"));
    const int id = ComputerRecord::InsertCompute(m_dm->qryTemp1, stored(1, 1280, 1024, "a", "b"));
    // Plants a file with known content at the record's path, to see the save overwrite it.
    QFile stale(AppPaths::ConnectionFilePath(id));
    QVERIFY(stale.open(QIODevice::WriteOnly));
    stale.write("stale");
    stale.close();

    auto d = open(id);
    child<QLineEdit>(d.get(), "edtCName")->setText(QStringLiteral(" renamed "));
    child<QPushButton>(d.get(), "btnSave")->click();

    QCOMPARE(d->result(), int(TfrmEditCompute::mrOk));
    QCOMPARE(d->EditID, id);
    QCOMPARE(rowCount(), 2);
    const ComputerRecord r = read(id);
    QCOMPARE(r.cname, QStringLiteral("renamed"));
    QCOMPARE(QSize(r.screenwidth, r.screenheight), QSize(1280, 1024));
    QCOMPARE(r.memo, QStringLiteral("first line\nsecond line"));
    QCOMPARE(read(other).cname, QStringLiteral("stored pc"));
    // The file is rebuilt on every save.
    QVERIFY(TestSupport::readFile(AppPaths::ConnectionFilePath(id)) != QByteArray("stale"));
    QVERIFY(!TestSupport::readFile(AppPaths::ConnectionFilePath(id)).isEmpty());
}

void TestEditCompute::longStoredValuesSurviveEdit()
{
    // The input limits hold what is typed; values stored longer (the columns allow more) are
    // shown and saved back whole, never cut by the edit boxes.
    ComputerRecord longer =
        stored(1, 1280, 1024, QString(70, QLatin1Char('a')), QString(100, QLatin1Char('p')));
    // 70 characters against the name's input limit of 64, and an address far past its limit of 15.
    longer.cname = QString(70, QLatin1Char('n'));
    longer.ipaddress = QStringLiteral("terminal-01.branch.example.org");
    const int id = ComputerRecord::InsertCompute(m_dm->qryTemp1, longer);

    auto d = open(id);
    QCOMPARE(child<QLineEdit>(d.get(), "edtIPAddress")->text(), longer.ipaddress);
    // Saved without any change, so every long value goes back as it was loaded.
    child<QPushButton>(d.get(), "btnSave")->click();
    QCOMPARE(d->result(), int(TfrmEditCompute::mrOk));
    const ComputerRecord r = read(id);
    QCOMPARE(r.cname, longer.cname);
    QCOMPARE(r.ipaddress, longer.ipaddress);
    QCOMPARE(r.account, longer.account);
    QCOMPARE(r.loginpwd, longer.loginpwd);
}

// Two ways a save can fail, with the rows expected after two attempts; -1 means the table is gone
// and cannot be counted.
void TestEditCompute::saveErrors_data()
{
    QTest::addColumn<QString>("failure");
    QTest::addColumn<int>("rowsAfterTwoSaves");
    QTest::newRow("database fails") << "database" << -1;
    // The failed file write leaves the stored row in place, and the second Save inserts again,
    // giving two rows.
    QTest::newRow("connection file cannot be written") << "file" << 2;
}

// A failing save shows one error box and leaves the dialog open with its input, so Save can be
// pressed again.
void TestEditCompute::saveErrors()
{
    QFETCH(QString, failure);
    QFETCH(int, rowsAfterTwoSaves);

    auto d = open(-1);
    fillValid(d.get());
    if (failure == QLatin1String("database"))
        m_dm->PubConn.ExecSQL(QStringLiteral("drop table compute"));
    else
        AppPaths::SetWorkDirForTesting(m_env->root() + QStringLiteral("no-such-folder/"));

    QPushButton* save = child<QPushButton>(d.get(), "btnSave");
    save->click();
    QCOMPARE(m_boxes->requests.size(), 1);
    const MessageBox::Request& box = m_boxes->requests.first();
    QCOMPARE(box.caption, QStringLiteral("保存"));
    QCOMPARE(box.icon, MessageBox::Icon::Error);
    QCOMPARE(box.owner, d.get());
    if (failure == QLatin1String("database"))
        QVERIFY2(box.text.contains(QStringLiteral("compute"), Qt::CaseInsensitive), qPrintable(box.text));
    else
        QCOMPARE(box.text, QStringLiteral("生成远程配置文件失败!"));
    // After either failure the dialog stays open, result mrNone, with the typed name intact.
    QVERIFY(d->isVisible());
    QCOMPARE(d->result(), int(TfrmEditCompute::mrNone));
    QCOMPARE(child<QLineEdit>(d.get(), "edtCName")->text(), QStringLiteral("pc"));

    // The stored row stays; a new record saved again is stored once more.
    save->click();
    QCOMPARE(m_boxes->requests.size(), 2);
    // -1 skips the count, since counting a dropped table would raise an error.
    if (rowsAfterTwoSaves >= 0)
        QCOMPARE(rowCount(), rowsAfterTwoSaves);
}

// QTEST_MAIN provides the QApplication the dialog's widgets need.
QTEST_MAIN(TestEditCompute)
#include "TestEditCompute.moc"

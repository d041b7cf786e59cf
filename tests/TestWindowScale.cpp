// The designed windows at the scale of the screen they run on: every control draws in the window's
// font, and no control's text is wider than the room the style gives it. CTest runs it offscreen at
// 96 dpi; tests/win/dpi.sh runs it on the Windows platform under Wine at 96, 120, 144 and 192 dpi,
// where ZELVANE_EXPECT_DPI names the scale to expect and ZELVANE_SCREENSHOT_DIR keeps pictures.
#include "TestSupport.h"

#include "app/AppStartup.h"
#include "datamodule/DM_Unit.h"
#include "store/ComputerRecord.h"
#include "ui/EditCompute_Unit.h"
#include "ui/Main_Unit.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFontInfo>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOption>
#include <QTest>
#include <QTextDocument>
#include <QTreeView>
#include <memory>

namespace
{
// The text a button shows: a single '&' marks the accelerator and is not drawn.
QString shownText(const QString& text)
{
    QString shown;
    for (int i = 0; i < text.size(); ++i) {
        if (text.at(i) == QLatin1Char('&') && i + 1 < text.size())
            ++i;
        shown += text.at(i);
    }
    return shown;
}

// The room the style gives a control's text and the width the text needs, both in the control's
// own (device-independent) pixels; an empty text needs no room.
struct TextRoom {
    int needed = 0;
    int room = 0;
};

TextRoom measure(QWidget* w)
{
    const QFontMetrics fm = w->fontMetrics();
    QStyle* style = w->style();
    TextRoom r;
    if (auto* button = qobject_cast<QAbstractButton*>(w)) {
        QStyleOptionButton opt;
        opt.initFrom(button);
        opt.text = button->text();
        opt.icon = button->icon();
        opt.iconSize = button->iconSize();
        QStyle::SubElement element = QStyle::SE_PushButtonContents;
        if (qobject_cast<QCheckBox*>(w))
            element = QStyle::SE_CheckBoxContents;
        else if (qobject_cast<QRadioButton*>(w))
            element = QStyle::SE_RadioButtonContents;
        else if (!qobject_cast<QPushButton*>(w))
            return r;
        r.needed = opt.text.isEmpty() ? 0 : fm.horizontalAdvance(shownText(opt.text));
        if (!opt.icon.isNull() && r.needed > 0)
            r.needed += opt.iconSize.width() + 4;
        r.room = style->subElementRect(element, &opt, w).width();
    } else if (auto* label = qobject_cast<QLabel*>(w)) {
        const bool rich = label->textFormat() == Qt::RichText ||
                          (label->textFormat() == Qt::AutoText && Qt::mightBeRichText(label->text()));
        if (label->wordWrap() || rich || label->text().isEmpty())
            return r;
        r.needed = fm.horizontalAdvance(label->text());
        r.room = label->contentsRect().width() - 2 * label->margin() - qMax(label->indent(), 0);
    } else if (auto* edit = qobject_cast<QLineEdit*>(w)) {
        if (edit->echoMode() != QLineEdit::Normal || edit->text().isEmpty())
            return r;
        QStyleOptionFrame opt;
        opt.initFrom(edit);
        opt.lineWidth = edit->hasFrame() ? style->pixelMetric(QStyle::PM_DefaultFrameWidth, &opt, edit) : 0;
        opt.midLineWidth = 0;
        opt.state |= QStyle::State_Sunken;
        const QMargins margins = edit->textMargins();
        // QLineEdit keeps two pixels free on each side of its text.
        r.needed = fm.horizontalAdvance(edit->text());
        r.room = style->subElementRect(QStyle::SE_LineEditContents, &opt, edit).width() - margins.left() -
                 margins.right() - 4;
    } else if (auto* combo = qobject_cast<QComboBox*>(w)) {
        if (combo->currentText().isEmpty())
            return r;
        QStyleOptionComboBox opt;
        opt.initFrom(combo);
        opt.editable = combo->isEditable();
        opt.frame = combo->hasFrame();
        opt.currentText = combo->currentText();
        opt.subControls = QStyle::SC_All;
        r.needed = fm.horizontalAdvance(opt.currentText);
        r.room =
            style->subControlRect(QStyle::CC_ComboBox, &opt, QStyle::SC_ComboBoxEditField, combo).width();
    }
    return r;
}

// Every shown control of `window` whose text does not fit, as "name: needs N px, has M px".
QStringList clippedControls(QWidget* window)
{
    QStringList clipped;
    const QList<QWidget*> children = window->findChildren<QWidget*>();
    for (QWidget* w : children) {
        if (!w->isVisibleTo(window))
            continue;
        const TextRoom r = measure(w);
        if (r.needed > r.room) {
            const QString name = w->objectName().isEmpty() ? QString::fromLatin1(w->metaObject()->className())
                                                           : w->objectName();
            clipped << QStringLiteral("%1: needs %2 px, has %3 px").arg(name).arg(r.needed).arg(r.room);
        }
    }
    return clipped;
}

ComputerRecord sample(const QString& name, const QString& address, int port, const QString& account,
                      const QString& memo)
{
    ComputerRecord r;
    r.cname = name;
    r.ipaddress = address;
    r.ipport = port;
    r.account = account;
    r.loginpwd = account.isEmpty() ? QString() : QStringLiteral("sample-password");
    r.fullscreen = 1;
    r.screenwidth = 1440;
    r.screenheight = 900;
    r.driver = 1;
    r.memo = memo;
    return r;
}
} // namespace

class TestWindowScale : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void screenHasTheExpectedScale();
    void everyControlDrawsInTheWindowFont();
    void mainWindowTextFits();
    void editorTextFits();
    void clippedControlIsNamed();

private:
    void keepScreenshot(QWidget* window, const QString& name);

    std::unique_ptr<TestEnvironment> m_env;
    std::unique_ptr<MessageRecorder> m_boxes;
    std::unique_ptr<TfrmMain> m_window;
    std::unique_ptr<TDM> m_dm;
    int m_first = -1;
};

void TestWindowScale::initTestCase()
{
    qputenv("ZELVANE_AD_URL", "http://127.0.0.1:9/Home/DARAVGetAD");
    AppStartup::ApplyLightStyle(*qApp);
}

void TestWindowScale::init()
{
    m_env = std::make_unique<TestEnvironment>();
    m_boxes = std::make_unique<MessageRecorder>();
    m_window = std::make_unique<TfrmMain>();
    m_dm = std::make_unique<TDM>(m_window.get());
    QVERIFY(m_dm->PubConn.IsOpen());
    m_window->SetDisplayChoices({{QStringLiteral("以【1024x768】分辨率连接"), QStringLiteral("1024,768")},
                                 {QStringLiteral("以【1440x900】分辨率连接"), QStringLiteral("1440,900")},
                                 {QStringLiteral("以【全屏】连接"), QStringLiteral("*")}});
    // Latin and Chinese texts of ordinary length, as people name their computers.
    m_first = ComputerRecord::InsertCompute(
        m_dm->qryTemp1, sample(QStringLiteral("办公室电脑"), QStringLiteral("192.168.1.20"), 3389,
                               QStringLiteral("Administrator"), QStringLiteral("财务部三楼，工作日开机")));
    ComputerRecord::InsertCompute(m_dm->qryTemp1,
                                  sample(QStringLiteral("Build server"), QStringLiteral("10.0.0.5"), 13389,
                                         QStringLiteral("builder"), QString()));
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    QTest::qWait(50); // the list is loaded and the window placed
    auto* list = m_window->findChild<QTreeView*>(QStringLiteral("lvCompute"));
    QCOMPARE(list->model()->rowCount(), 2);
    list->setCurrentIndex(list->model()->index(0, 0));
}

void TestWindowScale::cleanup()
{
    m_dm.reset();
    m_window.reset();
    m_boxes.reset();
    m_env.reset();
}

void TestWindowScale::keepScreenshot(QWidget* window, const QString& name)
{
    const QString folder = qEnvironmentVariable("ZELVANE_SCREENSHOT_DIR");
    if (folder.isEmpty())
        return;
    QTest::qWait(20);
    QVERIFY(QDir().mkpath(folder));
    QVERIFY(window->grab().save(QDir(folder).filePath(name), "PNG"));
}

void TestWindowScale::screenHasTheExpectedScale()
{
    const QByteArray dpi = qgetenv("ZELVANE_EXPECT_DPI");
    if (dpi.isEmpty())
        QSKIP("no scale named (ZELVANE_EXPECT_DPI)");
    QCOMPARE(m_window->devicePixelRatioF(), dpi.toDouble() / 96.0);
    // The designed size stays in device-independent pixels; the pixels on the screen grow.
    QCOMPARE(m_window->size(), QSize(484, 379));
    QCOMPARE(m_window->findChild<QTreeView*>(QStringLiteral("lvCompute"))->size(), QSize(373, 263));
}

void TestWindowScale::everyControlDrawsInTheWindowFont()
{
    // The platform theme gives some classes fonts of their own (on Windows the item views take the
    // icon-title font, menus, status bar and tooltips the theme's); the list, its header, the
    // editor's drop-down list, the connect menu and the status text must draw in the window's face
    // and size.
    const QFont window = m_window->font();
    auto* list = m_window->findChild<QTreeView*>(QStringLiteral("lvCompute"));
    TfrmEditCompute editor(m_window.get(), m_first, m_window->DisplayChoiceList());
    QWidget* controls[] = {list, list->header(),
                           editor.findChild<QComboBox*>(QStringLiteral("cbDisplay"))->view(),
                           m_window->findChild<QMenu*>(QStringLiteral("pmConnect")),
                           m_window->findChild<QLabel*>(QStringLiteral("sbMainText"))};
    for (QWidget* control : controls) {
        QVERIFY(control != nullptr);
        QCOMPARE(control->font().family(), window.family());
        QCOMPARE(control->font().pixelSize(), window.pixelSize());
        QCOMPARE(QFontInfo(control->font()).family(), QFontInfo(window).family());
    }
    QCOMPARE(window.family(), QApplication::font().family());
    // Classes no window of ours has yet: a tooltip, a message box.
    for (const char* className : {"QTipLabel", "QMessageBox", "QMenu", "QStatusBar"})
        QCOMPARE(QApplication::font(className).family(), window.family());
}

void TestWindowScale::mainWindowTextFits()
{
    keepScreenshot(m_window.get(), QStringLiteral("main-window.png"));
    const QStringList clipped = clippedControls(m_window.get());
    QVERIFY2(clipped.isEmpty(), qPrintable(clipped.join(QStringLiteral("; "))));
}

void TestWindowScale::editorTextFits()
{
    TfrmEditCompute editor(m_window.get(), m_first, m_window->DisplayChoiceList());
    editor.show();
    QVERIFY(QTest::qWaitForWindowExposed(&editor));
    QVERIFY(!editor.findChild<QLineEdit*>(QStringLiteral("edtAccount"))->text().isEmpty());
    keepScreenshot(&editor, QStringLiteral("edit-computer.png"));
    const QStringList clipped = clippedControls(&editor);
    editor.done(TfrmEditCompute::mrCancel);
    QVERIFY2(clipped.isEmpty(), qPrintable(clipped.join(QStringLiteral("; "))));
}

void TestWindowScale::clippedControlIsNamed()
{
    // The check itself: a button made too narrow for its text is named, with both widths.
    auto* connect = m_window->findChild<QPushButton*>(QStringLiteral("btnConnect"));
    const int designed = connect->width();
    connect->resize(20, connect->height());
    const QStringList clipped = clippedControls(m_window.get());
    connect->resize(designed, connect->height());
    QCOMPARE(clipped.size(), 1);
    QVERIFY2(clipped.first().startsWith(QStringLiteral("btnConnect: needs ")), qPrintable(clipped.first()));
}

QTEST_MAIN(TestWindowScale)
#include "TestWindowScale.moc"

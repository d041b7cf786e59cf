// Start-up: run-location refusals, folders and version text.
#include "TestSupport.h"

#include "app/AppStartup.h"
#include "core/AppError.h"
#include "core/AppPaths.h"
#include "core/VersionInfo.h"
#include "platform/Platform.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>

namespace
{
// Text that CheckRunLocation is expected to show for a program placed in a filesystem or drive
// root. The text of each recorded box is compared verbatim, so a change to the program's wording
// must be copied here.
const QString kRootMessage = QStringLiteral("请不要将程序放置在磁盘根目录下运行。");
const QString kDesktopMessage = QStringLiteral("请不要将程序放置在桌面上运行。");
} // namespace

// Checks the refusal of the run location, the lookup of the desktop folder, creation and clean-up
// of the AppPaths work folder, and the VersionInfo texts.
class TestAppStartup : public QObject
{
    Q_OBJECT
private slots:
    void runLocation_data();
    void runLocation();
    void desktopFromUserDirs();
    void workDirIsCreatedPrivateAndKept();
    void workDirFailureRaises();
    void staleTemporaryFilesAreRemoved();
    void versionText();
};

// Each row gives a desktop setting, a program path and the exact ordered list of messages
// expected. An empty list means the check must allow the start. On Windows the desktop column is
// ignored.
void TestAppStartup::runLocation_data()
{
    QTest::addColumn<QString>("desktop"); // relative to HOME, or absolute when it starts with '/'
    QTest::addColumn<QString>("program");
    QTest::addColumn<QStringList>("messages");
#ifdef Q_OS_WIN
    // The desktop is the shell's own; DESKTOP stands for it. Windows names ignore case.
    QTest::newRow("ordinary folder") << ""
                                     << "C:\\Tools\\Zelvane\\zelvane.exe" << QStringList{};
    // A program directly in a drive root is refused. The row for D: shows that root detection is
    // not tied to one drive letter.
    QTest::newRow("drive root") << ""
                                << "C:\\zelvane.exe" << QStringList{kRootMessage};
    QTest::newRow("another drive's root") << ""
                                          << "D:\\zelvane.exe" << QStringList{kRootMessage};
    // runLocation replaces @DESK@ with the shell's desktop path and @UPPER@ with its upper-case
    // form. The second row therefore shows that the desktop comparison ignores case on Windows.
    QTest::newRow("desktop itself") << ""
                                    << "@DESK@\\zelvane.exe" << QStringList{kDesktopMessage};
    QTest::newRow("desktop, other case") << ""
                                         << "@UPPER@\\zelvane.exe" << QStringList{kDesktopMessage};
    // A program in a folder under the desktop is allowed, so only a program placed directly on the
    // desktop is refused.
    QTest::newRow("subfolder of the desktop") << ""
                                              << "@DESK@\\rd\\zelvane.exe" << QStringList{};
    // Stops here so that the rows below, built on HOME and XDG paths, never run on Windows.
    return;
#endif
    QTest::newRow("ordinary folder") << "Desktop"
                                     << "HOME/tools/zelvane" << QStringList{};
    QTest::newRow("desktop itself") << "Desktop"
                                    << "HOME/Desktop/zelvane" << QStringList{kDesktopMessage};
    QTest::newRow("subfolder of the desktop") << "Desktop"
                                              << "HOME/Desktop/rd/zelvane" << QStringList{};
    // The folder name "desktop" differs only in case from the configured "Desktop", and on Linux
    // that is enough to allow the start.
    QTest::newRow("case differs: Linux names are exact") << "Desktop"
                                                         << "HOME/desktop/zelvane" << QStringList{};
    QTest::newRow("root") << "Desktop"
                          << "/zelvane" << QStringList{kRootMessage};
    // With XDG_DESKTOP_DIR set to "/", the program "/zelvane" is both in the root and on the
    // desktop. Both messages are expected, root first, so the check does not stop after the first
    // refusal.
    QTest::newRow("desktop is the root: both, root first")
        << "/"
        << "/zelvane" << QStringList{kRootMessage, kDesktopMessage};
}

// Sets the desktop for this platform and rewrites the program path. It then runs CheckRunLocation
// and checks both its result and every message box it asked for.
void TestAppStartup::runLocation()
{
    QFETCH(QString, desktop);
    QFETCH(QString, program);
    QFETCH(QStringList, messages);
    TestEnvironment env;
#ifdef Q_OS_WIN
    Q_UNUSED(desktop);
    // The Windows rows need a real desktop path to build their program paths, so an empty result
    // fails the test here.
    const QString shellDesktop = AppStartup::GetDesktopPath();
    QVERIFY(!shellDesktop.isEmpty());
    program.replace(QStringLiteral("@UPPER@"), shellDesktop.toUpper());
    program.replace(QStringLiteral("@DESK@"), shellDesktop);
#else
    // env.home() ends with a slash, as its concatenations in this file show. chopped(1) drops that
    // slash, so "HOME/tools/zelvane" becomes "<home>/tools/zelvane" without a double slash.
    const QString home = env.home().chopped(1);
    // This is the same user-dirs.dirs file that desktopFromUserDirs shows GetDesktopPath reading.
    QFile dirs(env.home() + QStringLiteral("config/user-dirs.dirs"));
    QVERIFY(dirs.open(QIODevice::WriteOnly));
    // A relative desktop is written as $HOME/<value>, so "Desktop" gives
    // XDG_DESKTOP_DIR="$HOME/Desktop". An absolute value such as "/" is written unchanged.
    dirs.write(QStringLiteral("XDG_DESKTOP_DIR=\"%1\"\n")
                   .arg(desktop.startsWith(QLatin1Char('/')) ? desktop : QStringLiteral("$HOME/") + desktop)
                   .toUtf8());
    dirs.close();
    program.replace(QStringLiteral("HOME"), home);
#endif

    MessageRecorder boxes;
    const bool allowed = AppStartup::CheckRunLocation(program);
    // The start must be allowed exactly when the row expects no message.
    QCOMPARE(allowed, messages.isEmpty());
    QStringList shown;
    // Every box must be an error box with the program's caption and only an OK button. The texts
    // are collected in order, because the expected list is compared with its order included.
    for (const auto& r : boxes.requests) {
        shown << r.text;
        QCOMPARE(r.caption, QStringLiteral("Zelvane"));
        QCOMPARE(r.icon, MessageBox::Icon::Error);
        QCOMPARE(r.buttons, MessageBox::Buttons::Ok);
    }
    QCOMPARE(shown, messages);
}

// Covers how the desktop folder is found on Linux: ~/Desktop when there is no user-dirs.dirs,
// otherwise the XDG_DESKTOP_DIR entry with $HOME expanded.
void TestAppStartup::desktopFromUserDirs()
{
#ifdef Q_OS_WIN
    QSKIP("Linux: the XDG desktop folder (Windows asks the shell; see runLocation)");
#endif
    TestEnvironment env;
    // Without user-dirs.dirs the desktop is ~/Desktop.
    QCOMPARE(AppStartup::GetDesktopPath(), env.home() + QStringLiteral("Desktop"));
    QFile dirs(env.home() + QStringLiteral("config/user-dirs.dirs"));
    QVERIFY(dirs.open(QIODevice::WriteOnly));
    // A '#' comment line comes before the entry, so the parser has to skip it. The value uses
    // $HOME and a non-ASCII folder name.
    dirs.write("# written by xdg-user-dirs-update\nXDG_DESKTOP_DIR=\"$HOME/桌面\"\n");
    dirs.close();
    QCOMPARE(AppStartup::GetDesktopPath(), env.home() + QStringLiteral("桌面"));
}

void TestAppStartup::workDirIsCreatedPrivateAndKept()
{
    TestEnvironment env;
#ifdef Q_OS_WIN
    // The roaming application-data folder of the current user, %APPDATA%\darav\.
    const QString appData = QString::fromLocal8Bit(qgetenv("APPDATA"));
    QVERIFY(!appData.isEmpty());
    AppPaths::SetWorkBaseForTesting(QString()); // the system's own folder
    AppPaths::EnsureWorkDir();
    const QString expected = QDir::toNativeSeparators(appData) + QStringLiteral("\\darav\\");
    // Both sides are lower-cased because Windows paths ignore case.
    QCOMPARE(AppPaths::WorkDir().toLower(), expected.toLower());
    QVERIFY(QFileInfo(expected).isDir());
    // A connection file is WorkDir() plus "<id>.rdp", so id 12 gives "...\darav\12.rdp".
    QCOMPARE(AppPaths::ConnectionFilePath(12), AppPaths::WorkDir() + QStringLiteral("12.rdp"));
    return;
#endif
    const QString data = env.root() + QStringLiteral("fresh/share");
    qputenv("XDG_DATA_HOME", data.toUtf8()); // not there yet: created as the XDG rules say
    AppPaths::EnsureWorkDir();
    // WorkDir() ends with a separator, so the expected value here is "<root>fresh/share/darav/".
    const QString work = data + QStringLiteral("/darav/");
    QCOMPARE(AppPaths::WorkDir(), work);
    QVERIFY(QFileInfo(work).isDir());
    // The permissions must be exactly owner read, write and execute. Any group or other bit makes
    // the comparison fail.
    QCOMPARE(QFileInfo(work).permissions(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                QFileDevice::ExeOwner | QFileDevice::ReadUser |
                                                QFileDevice::WriteUser | QFileDevice::ExeUser);
    QCOMPARE(AppPaths::ConnectionFilePath(12), work + QStringLiteral("12.rdp"));

    // The second EnsureWorkDir call must keep a file already in the folder, so the call can be
    // repeated without clearing the folder.
    QFile keep(work + QStringLiteral("1.rdp"));
    QVERIFY(keep.open(QIODevice::WriteOnly));
    keep.close();
    AppPaths::EnsureWorkDir();
    QVERIFY(QFile::exists(work + QStringLiteral("1.rdp")));
}

// A regular file sits where the data folder would go, and on Windows also where the work base
// would go, so the work folder cannot be created. Clearing the work folder first lets the last
// check show that the failed call set nothing.
void TestAppStartup::workDirFailureRaises()
{
    TestEnvironment env;
    QFile blocker(env.root() + QStringLiteral("file"));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    qputenv("XDG_DATA_HOME", blocker.fileName().toUtf8());
#ifdef Q_OS_WIN
    AppPaths::SetWorkBaseForTesting(blocker.fileName());
#endif
    AppPaths::SetWorkDirForTesting(QString());
    QVERIFY_THROWS_EXCEPTION(AppError, AppPaths::EnsureWorkDir());
    QCOMPARE(AppPaths::WorkDir(), QString());
}

// Only files that match the exact temporary-name pattern and are old enough are removed. Each name
// in notOurs breaks one part of the pattern: too short a suffix, a base name that is not a number,
// a trailing extra suffix, no suffix at all, an empty base name, or another extension.
void TestAppStartup::staleTemporaryFilesAreRemoved()
{
    TestEnvironment env;
    const QString work = env.workDir();
#ifdef Q_OS_WIN
    const QString ours = QStringLiteral("12.rdp.4242.7.tmp");
    const QStringList notOurs{"12.rdp.4242.tmp", "notes.rdp.4242.7.tmp", "12.rdp.4242.7.tmp.bak", "12.rdp"};
#else
    const QString ours = QStringLiteral("12.rdp.a1B2c3");
    const QStringList notOurs{"12.rdp.a1B2c", "notes.rdp.a1B2c3", "12.rdp.a1B2c3.bak",
                              "12.rdp",       ".rdp.a1B2c3",      "12.txt.a1B2c3"};
#endif
    // mid(2) drops the leading "12", so "12.rdp.a1B2c3" becomes "7.rdp.a1B2c3". This name matches
    // the pattern but is only 5 seconds old.
    const QString fresh = QStringLiteral("7") + ours.mid(2);
    // Writes the file and then backdates its modification time by ageSeconds. The flush pushes the
    // buffered bytes out first, so the later close does not write again and move the time forward.
    auto make = [&](const QString& name, int ageSeconds) {
        QFile f(work + name);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("password 51:b:0102");
        f.flush();
        QVERIFY(f.setFileTime(QDateTime::currentDateTime().addSecs(-ageSeconds),
                              QFileDevice::FileModificationTime));
    };
    make(ours, 120);
    make(fresh, 5); // a save under way in another instance
    // These files are an hour old, so they survive only because their names do not match, not
    // because they are recent.
    for (const QString& name : notOurs)
        make(name, 3600);

    AppPaths::RemoveStaleTemporaryFiles();
    QStringList expected = notOurs;
    expected << fresh;
    expected.sort();
    // QDir::Hidden is needed so that the dot-prefixed ".rdp.a1B2c3" is listed and its survival is
    // checked.
    QStringList left = QDir(work).entryList(QDir::Files | QDir::Hidden);
    left.sort();
    QCOMPARE(left, expected);
}

// The program version must be "1.0". An empty file without version data must give empty text
// rather than an error.
void TestAppStartup::versionText()
{
    QCOMPARE(VersionInfo::GetAppVersion(), QStringLiteral("1.0"));
    TestEnvironment env;
    QFile other(env.root() + QStringLiteral("other.exe"));
    QVERIFY(other.open(QIODevice::WriteOnly));
    other.close();
    QCOMPARE(VersionInfo::GetFileVersionText(other.fileName()), QString());
}

QTEST_GUILESS_MAIN(TestAppStartup)
#include "TestAppStartup.moc"

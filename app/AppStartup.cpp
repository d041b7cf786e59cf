#include "app/AppStartup.h"

#include "core/AppEvents.h"
#include "platform/Platform.h"
#include "store/BusyCursor.h"
#include "ui/MessageBox.h"

#include <QApplication>
#include <QCursor>
#include <QFile>
#include <QFont>
#include <QFontDatabase>
#include <QLibraryInfo>
#include <QLocale>
#include <QPalette>
#include <QStyleFactory>
#include <QTranslator>

bool AppStartup::CheckRunLocation(const QString& programFile)
{
    const QString sep(QChar::fromLatin1(platform::pathSeparator()));
    const QString folder = programFile.left(programFile.lastIndexOf(sep) + 1);
    const QString title = QString::fromLatin1(kAppTitle);
    bool result = true;
    if (platform::isDriveRoot(folder.toStdString())) {
        MessageBox::Show(nullptr, QStringLiteral("请不要将程序放置在磁盘根目录下运行。"), title,
                         MessageBox::Icon::Error);
        result = false;
    }
    QString desktop = GetDesktopPath();
    // A desktop that cannot be determined skips this test.
    if (!desktop.isEmpty()) {
        if (!desktop.endsWith(sep))
            desktop += sep;
        if (platform::sameFolder(folder.toStdString(), desktop.toStdString())) {
            MessageBox::Show(nullptr, QStringLiteral("请不要将程序放置在桌面上运行。"), title,
                             MessageBox::Icon::Error);
            result = false;
        }
    }
    return result;
}

QString AppStartup::GetDesktopPath()
{
    return QString::fromStdString(platform::desktopPath());
}

void AppStartup::ApplyLightStyle(QApplication& app)
{
    if (QStyle* fusion = QStyleFactory::create(QStringLiteral("Fusion")))
        QApplication::setStyle(fusion);
    QPalette palette;
    palette.setColor(QPalette::Window, QColor(0xf3, 0xf3, 0xf3));
    palette.setColor(QPalette::WindowText, QColor(0x1e, 0x1e, 0x1e));
    palette.setColor(QPalette::Base, Qt::white);
    palette.setColor(QPalette::AlternateBase, QColor(0xf7, 0xf7, 0xf7));
    palette.setColor(QPalette::Text, QColor(0x1e, 0x1e, 0x1e));
    palette.setColor(QPalette::Button, QColor(0xfd, 0xfd, 0xfd));
    palette.setColor(QPalette::ButtonText, QColor(0x1e, 0x1e, 0x1e));
    palette.setColor(QPalette::Highlight, QColor(0x00, 0x78, 0xd7));
    palette.setColor(QPalette::HighlightedText, Qt::white);
    palette.setColor(QPalette::ToolTipBase, QColor(0xff, 0xff, 0xe1));
    palette.setColor(QPalette::ToolTipText, Qt::black);
    QApplication::setPalette(palette);

    // Tahoma 8 pt where installed; elsewhere a face that shows Chinese.
    const QStringList families = QFontDatabase::families();
    QString family = QStringLiteral("Tahoma");
    if (!families.contains(family)) {
        for (const char* candidate :
             {"WenQuanYi Micro Hei", "Noto Sans CJK SC", "Microsoft YaHei", "SimSun"}) {
            if (families.contains(QString::fromLatin1(candidate))) {
                family = QString::fromLatin1(candidate);
                break;
            }
        }
    }
    QFile sheet(QStringLiteral(":/style.qss"));
    if (sheet.open(QIODevice::ReadOnly))
        app.setStyleSheet(QString::fromUtf8(sheet.readAll()));

    // Set after the style sheet: the first sheet puts a new style in place, and every new style
    // refills Qt's per-class fonts from the platform theme. On Windows the list, its header and the
    // drop-down lists would then draw in the icon-title font, the menus, the status bar and the
    // tooltips in the theme's own; a face the theme names but Qt cannot find falls back to any
    // font, a serif one under Wine. Setting the application font clears those per-class fonts.
    QFont font(family);
    font.setPixelSize(11);
    QApplication::setFont(font);
}

void AppStartup::InstallBusyCursor()
{
    BusyCursor::SetHook([](bool busy) {
        if (busy)
            QApplication::setOverrideCursor(Qt::WaitCursor);
        else
            QApplication::restoreOverrideCursor();
    });
}

void AppStartup::LoadQtTranslation(QApplication& app)
{
    auto* translator = new QTranslator(&app);
    for (const QString& folder : {QLibraryInfo::path(QLibraryInfo::TranslationsPath),
                                  QCoreApplication::applicationDirPath() + QStringLiteral("/translations")}) {
        if (translator->load(QStringLiteral("qtbase_zh_CN"), folder)) {
            QCoreApplication::installTranslator(translator);
            return;
        }
    }
    delete translator;
}

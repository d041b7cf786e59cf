#include "app/BenchHook.h"

#include "core/AppEvents.h"

#include <QAbstractScrollArea>
#include <QCoreApplication>
#include <QEvent>
#include <QWidget>

bool BenchHook::Enabled()
{
    return qEnvironmentVariable("ZELVANE_BENCH_QUIT") == QLatin1String("1");
}

void BenchHook::Install(QWidget* mainWindow)
{
    if (mainWindow == nullptr || !Enabled())
        return;
    new BenchHook(mainWindow); // owned by the window
}

BenchHook::BenchHook(QWidget* mainWindow) : QObject(mainWindow), m_window(mainWindow), m_painted(mainWindow)
{
    // The rows are drawn by the list's viewport; its first paint after the load is the moment a
    // user sees the list.
    if (auto* list = mainWindow->findChild<QAbstractScrollArea*>(QStringLiteral("lvCompute")))
        m_painted = list->viewport();
    m_window->installEventFilter(this);
    if (m_painted != m_window)
        m_painted->installEventFilter(this);
}

bool BenchHook::eventFilter(QObject* watched, QEvent* e)
{
    // Events reach the filter before the window: once the list-load message has been seen, every
    // later paint comes after its handler, which runs to its end on this thread.
    if (watched == m_window && e->type() == WM_LOADLIST) {
        m_listLoaded = true;
    } else if (watched == m_painted && e->type() == QEvent::Paint && m_listLoaded && !m_quitting) {
        m_quitting = true;
        // Queued, so that this paint and the flush to the screen finish first.
        QMetaObject::invokeMethod(QCoreApplication::instance(), &QCoreApplication::quit,
                                  Qt::QueuedConnection);
    }
    return QObject::eventFilter(watched, e);
}

#include "FirstPaintQuit.h"

#include <QCoreApplication>
#include <QEvent>
#include <QWidget>

FirstPaintQuit::FirstPaintQuit(QWidget* widget) : QObject(widget)
{
    widget->installEventFilter(this);
}

bool FirstPaintQuit::eventFilter(QObject* watched, QEvent* e)
{
    if (e->type() == QEvent::Paint && !m_quitting) {
        m_quitting = true;
        // Queued, so that this paint and the flush to the screen finish first.
        QMetaObject::invokeMethod(QCoreApplication::instance(), &QCoreApplication::quit,
                                  Qt::QueuedConnection);
    }
    return QObject::eventFilter(watched, e);
}

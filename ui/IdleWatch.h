// Tells when the user has given the program no input (keys, mouse, wheel) for a while.
#pragma once

#include <QObject>

class QTimer;

class IdleWatch : public QObject
{
    Q_OBJECT
public:
    explicit IdleWatch(QObject* parent = nullptr);
    ~IdleWatch() override;

    // Starts watching with the given idle time; 0 stops it.
    void Start(int milliseconds);
    void Stop();
    bool Active() const;

signals:
    void idle();

protected:
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    QTimer* m_timer;
};

// Shared test fixtures: an isolated environment and a recorder for message boxes.
#pragma once

#include "ui/MessageBox.h"

#include <QApplication>
#include <QDir>
#include <QList>
#include <QString>
#include <QTemporaryDir>
#include <QTimer>
#include <functional>
#include <memory>

class DbConnection;

// A private program folder, work folder, HOME, XDG_DATA_HOME and XDG_CONFIG_HOME, all inside one
// temporary folder; the program's paths point at them for the life of the object.
class TestEnvironment
{
public:
    TestEnvironment();
    ~TestEnvironment();

    // In the system's own notation (backslashes on Windows), as the program builds its paths.
    QString root() const { return QDir::toNativeSeparators(m_dir.path() + QLatin1Char('/')); }
    QString programDir() const { return root() + QDir::toNativeSeparators(QStringLiteral("program/")); }
    QString workDir() const { return root() + QDir::toNativeSeparators(QStringLiteral("work/")); }
    QString home() const { return root() + QDir::toNativeSeparators(QStringLiteral("home/")); }
    QString databasePath() const { return programDir() + QStringLiteral("darav.prop"); }

    // A new database with both tables, opened on `connection`.
    void createDatabase(DbConnection& connection) const;

private:
    QTemporaryDir m_dir;
};

// Runs the next modal dialog of type T through drive.
template <typename T> class DialogDriver
{
public:
    explicit DialogDriver(std::function<void(T*)> drive)
    {
        QObject::connect(&m_timer, &QTimer::timeout, [this, drive] {
            auto* dialog = qobject_cast<T*>(QApplication::activeModalWidget());
            if (dialog == nullptr || !dialog->isVisible())
                return;
            m_timer.stop();
            asked = true;
            drive(dialog);
        });
        m_timer.start(5);
    }
    bool asked = false;

private:
    QTimer m_timer;
};

// Records every message box and answers with a chosen result.
class MessageRecorder
{
public:
    MessageRecorder();
    ~MessageRecorder();

    QList<MessageBox::Request> requests;
    MessageBox::Result answer = MessageBox::Result::Yes;

    QString lastText() const { return requests.isEmpty() ? QString() : requests.last().text; }
};

namespace TestSupport
{
// The two schema statements of a new database.
QStringList schemaStatements();
// Reads a whole file, or an empty array.
QByteArray readFile(const QString& path);
// A small valid PNG image: a picture that is not a GIF.
QByteArray pngBytes();
} // namespace TestSupport

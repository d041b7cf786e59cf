// The one error type of the program: a message text, as shown to the user.
#pragma once

#include <QByteArray>
#include <QString>
#include <exception>

class AppError : public std::exception
{
public:
    explicit AppError(const QString& message) : m_message(message), m_utf8(message.toUtf8()) {}
    const QString& message() const { return m_message; }
    const char* what() const noexcept override { return m_utf8.constData(); }

private:
    QString m_message;
    QByteArray m_utf8;
};

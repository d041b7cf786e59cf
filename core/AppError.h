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

    // The text shown for any escaped error: an AppError's message, another exception's what(),
    // "Unknown error" for the rest.
    static QString MessageOf(const std::exception_ptr& error)
    {
        try {
            std::rethrow_exception(error);
        } catch (const AppError& e) {
            return e.message();
        } catch (const std::exception& e) {
            return QString::fromUtf8(e.what());
        } catch (...) {
            return QStringLiteral("Unknown error");
        }
    }

private:
    QString m_message;
    QByteArray m_utf8;
};

// The work folder could not be made: nothing may be written or started that needs it.
class WorkDirUnusable : public AppError
{
public:
    using AppError::AppError;
};

// The guard around every handler: an error that escapes goes to the standard error box and the
// program goes on. No exception ever crosses Qt's event loop.
#pragma once

#include "core/AppError.h"

#include <QString>
#include <exception>
#include <utility>

class ErrorGuard
{
public:
    // The standard error box: the message, with "." appended when the code of its last character
    // is greater than that of "."; caption "Zelvane"; error icon; OK.
    static void ShowError(const QString& message);
    static QString StandardErrorText(const QString& message);

    // Runs f; returns false when an error escaped (and was shown).
    template <typename F> static bool Run(F&& f)
    {
        try {
            std::forward<F>(f)();
            return true;
        } catch (...) {
            ShowError(AppError::MessageOf(std::current_exception()));
        }
        return false;
    }
};

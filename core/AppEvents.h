// Messages posted to the main window, handled once the event loop runs.
#pragma once

#include <QEvent>

constexpr QEvent::Type WM_LOADLIST = static_cast<QEvent::Type>(QEvent::User + 100);
constexpr QEvent::Type WM_SHOWAD = static_cast<QEvent::Type>(QEvent::User + 101);
// The list waits for its master password: the window asks for it.
constexpr QEvent::Type WM_UNLOCK = static_cast<QEvent::Type>(QEvent::User + 102);

// The application title: first half of the main caption and caption of the start-up refusals.
inline const char* const kAppTitle = "Zelvane";

/*
 * Routes each box either to a handler installed with SetHandler or to a modal QMessageBox built
 * from the request, mapping the program's icons and button sets onto Qt's.
 */
#include "ui/MessageBox.h"

#include <QMessageBox>
#include <QPushButton>

namespace
{
// Empty until SetHandler installs one; while it is set, Show never opens a real box.
MessageBox::Handler g_handler;

QMessageBox::Icon toQtIcon(MessageBox::Icon icon)
{
    switch (icon) {
    case MessageBox::Icon::Warning:
        return QMessageBox::Warning;
    case MessageBox::Icon::Error:
        return QMessageBox::Critical;
    case MessageBox::Icon::Question:
        return QMessageBox::Question;
    case MessageBox::Icon::Information:
        return QMessageBox::Information;
    }
    // Only reached for a value outside the four enumerators.
    return QMessageBox::NoIcon;
}
} // namespace

MessageBox::Result MessageBox::Show(QWidget* owner, const QString& text, const QString& caption, Icon icon,
                                    Buttons buttons, bool defaultNo)
{
    if (g_handler)
        return g_handler(Request{owner, text, caption, icon, buttons, defaultNo});

    QMessageBox box(toQtIcon(icon), caption, text, QMessageBox::NoButton, owner);
    if (buttons == Buttons::YesNo) {
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        // defaultNo makes Enter answer No; Escape answers No either way, and any close other than
        // Yes counts as No.
        box.setDefaultButton(defaultNo ? QMessageBox::No : QMessageBox::Yes);
        box.setEscapeButton(QMessageBox::No);
        return box.exec() == QMessageBox::Yes ? Result::Yes : Result::No;
    }
    box.setStandardButtons(QMessageBox::Ok);
    box.exec();
    return Result::Ok;
}

void MessageBox::SetHandler(Handler handler)
{
    g_handler = std::move(handler);
}

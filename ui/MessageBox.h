// Every message box of the program goes through here, so tests can record and answer them.
#pragma once

#include <QString>
#include <functional>

class QWidget;

class MessageBox
{
public:
    enum class Icon { Warning, Error, Question, Information };
    enum class Buttons { Ok, YesNo };
    enum class Result { Ok, Yes, No };

    struct Request {
        QWidget* owner = nullptr;
        QString text;
        QString caption;
        Icon icon = Icon::Warning;
        Buttons buttons = Buttons::Ok;
        bool defaultNo = false;
    };
    using Handler = std::function<Result(const Request&)>;

    static Result Show(QWidget* owner, const QString& text, const QString& caption, Icon icon,
                       Buttons buttons = Buttons::Ok, bool defaultNo = false);

    // Replaces the real modal box (tests); an empty handler restores it.
    static void SetHandler(Handler handler);
};

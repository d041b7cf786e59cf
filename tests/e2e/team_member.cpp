// One Zelvane instance for team-two-members.sh: the real main window and data module, offscreen,
// driven from standard input so that a script can run several instances against one team server
// and compare what each of them shows.
//
//   zelvane_team_member <programdir>
//
// <programdir> holds this instance's database (each instance its own; HOME and the XDG folders
// come from the environment the script gives it). Commands, one per line on standard input; each
// is answered with one line on standard output, "ok <data>" or "err <text>":
//   join NAME HOST PORT DB USER  工具 → 团队列表… → 加入…; the password from the environment
//                                variable ZELVANE_MEMBER_PG_PASSWORD (never on a command line)
//   rows                         the team's computers as the tree shows them: group/…/name, sorted,
//                                joined by "|"
//   status                       the caption of the team's group in the tree
//   add NAME ADDRESS [ACCOUNT PASSWORD]
//                                新建 with the team's group selected; the password is kept here
//   edit OLD NEW                 修改 of OLD, saved as NEW; answers with any message box's text
//   hold OLD                     opens 修改 of OLD and leaves the editor open
//   save NEW                     saves the held editor as NEW: "open=0|1 shown=<name in the editor>
//                                box=<message box text>"; an editor still open is then cancelled
//   remove NAME                  移除 of NAME, answering 是
//   restore NAME                 工具 → 团队回收站… → 恢复 of NAME
//   canedit NAME                 "<0|1> <tooltip of 修改>" with NAME selected
//   quit
// Names hold no spaces. Message boxes are recorded and answered 是 (or 确定).
#include "OffscreenArgs.h"
#include "TestSupport.h"

#include "core/AppEvents.h"
#include "core/AppPaths.h"
#include "datamodule/DM_Unit.h"
#include "ui/ComputerTreeModel.h"
#include "ui/EditCompute_Unit.h"
#include "ui/Main_Unit.h"
#include "ui/MessageBox.h"
#include "ui/TeamListDialog.h"
#include "ui/TeamListsDialog.h"
#include "ui/TeamRecycleBinDialog.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QQueue>
#include <QSpinBox>
#include <QThread>
#include <QTimer>
#include <QTreeView>
#include <QTreeWidget>

#include <cstdio>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace
{
const QString kTeamPrefix = QStringLiteral("团队：");

template <typename T> T* child(QObject* parent, const char* name)
{
    return parent ? parent->findChild<T*>(QString::fromLatin1(name)) : nullptr;
}

// Runs the event loop until done() holds or the time is up.
bool waitUntil(const std::function<bool()>& done, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
    return true;
}

// One line of answer: line breaks inside a text would end it early.
QString oneLine(QString text)
{
    return text.replace(QLatin1Char('\n'), QLatin1Char(' ')).replace(QLatin1Char('\r'), QLatin1Char(' '));
}

class Member : public QObject
{
public:
    Member(TfrmMain& window, QString password) : m_window(window), m_password(std::move(password))
    {
        MessageBox::SetHandler([this](const MessageBox::Request& r) {
            m_boxes << r.text;
            std::fprintf(stderr, "team_member: box \"%s\": %s\n", r.caption.toUtf8().constData(),
                         oneLine(r.text).toUtf8().constData());
            return r.buttons == MessageBox::Buttons::YesNo ? MessageBox::Result::Yes : MessageBox::Result::Ok;
        });
    }
    ~Member() override { MessageBox::SetHandler({}); }

    // A line read from standard input; commands run one after another.
    void Enqueue(const QString& line)
    {
        m_queue.enqueue(line);
        RunNext();
    }

private:
    using Answer = std::optional<QString>; // none: the command answers later by itself

    void RunNext()
    {
        if (m_busy || m_queue.isEmpty())
            return;
        m_busy = true;
        const QString line = m_queue.dequeue();
        const QStringList words = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        Answer answer;
        try {
            answer = Run(words);
        } catch (const std::exception& e) {
            answer = QStringLiteral("err %1").arg(QString::fromLocal8Bit(e.what()));
        }
        if (answer)
            Finish(*answer);
    }

    void Finish(const QString& answer)
    {
        std::fprintf(stdout, "%s\n", oneLine(answer).toUtf8().constData());
        std::fflush(stdout);
        m_busy = false;
        QTimer::singleShot(0, this, [this] { RunNext(); });
    }

    Answer Run(const QStringList& w)
    {
        const QString command = w.value(0);
        const int n = int(w.size());
        if (command == QLatin1String("join") && n == 6)
            return Join(w[1], w[2], w[3].toInt(), w[4], w[5]);
        if (command == QLatin1String("rows") && n == 1)
            return QStringLiteral("ok ") + Rows().join(QLatin1Char('|'));
        if (command == QLatin1String("status") && n == 1) {
            const QModelIndex team = TeamRoot();
            return team.isValid() ? QStringLiteral("ok ") + team.data().toString()
                                  : QStringLiteral("err no team group in the list");
        }
        if (command == QLatin1String("add") && (n == 3 || n == 5))
            return Add(w[1], w[2], w.value(3), w.value(4));
        if (command == QLatin1String("edit") && n == 3)
            return Edit(w[1], w[2]);
        if (command == QLatin1String("hold") && n == 2)
            return Hold(w[1]);
        if (command == QLatin1String("save") && n == 2)
            return Save(w[1]);
        if (command == QLatin1String("remove") && n == 2)
            return Remove(w[1]);
        if (command == QLatin1String("restore") && n == 2)
            return Restore(w[1]);
        if (command == QLatin1String("canedit") && n == 2)
            return CanEdit(w[1]);
        if (command == QLatin1String("quit") && n == 1) {
            QTimer::singleShot(0, qApp, &QCoreApplication::quit);
            return QStringLiteral("ok");
        }
        return QStringLiteral("err unknown command: %1").arg(w.join(QLatin1Char(' ')));
    }

    QTreeView* List() const { return m_window.findChild<QTreeView*>(QStringLiteral("lvCompute")); }

    QModelIndex TeamRoot() const
    {
        const QAbstractItemModel* model = List()->model();
        for (int row = 0; row < model->rowCount(); ++row) {
            const QModelIndex index = model->index(row, 0);
            if (index.data().toString().startsWith(kTeamPrefix))
                return index;
        }
        return QModelIndex();
    }

    // Every computer row under parent with its path of groups; group rows carry a group id.
    void Walk(const QModelIndex& parent, const QString& path, QStringList* out,
              QVector<QPair<QString, QModelIndex>>* rows = nullptr) const
    {
        const QAbstractItemModel* model = List()->model();
        for (int row = 0; row < model->rowCount(parent); ++row) {
            const QModelIndex index = model->index(row, 0, parent);
            const QString name = index.data().toString();
            if (ComputerTreeModel::GroupId(index) != 0) {
                Walk(index, path + name + QLatin1Char('/'), out, rows);
            } else {
                if (out)
                    out->append(path + name);
                if (rows)
                    rows->append({name, index});
            }
        }
    }

    QStringList Rows() const
    {
        QStringList out;
        const QModelIndex team = TeamRoot();
        if (team.isValid())
            Walk(team, QString(), &out);
        out.sort();
        return out;
    }

    QModelIndex Computer(const QString& name) const
    {
        QVector<QPair<QString, QModelIndex>> rows;
        const QModelIndex team = TeamRoot();
        if (team.isValid())
            Walk(team, QString(), nullptr, &rows);
        for (const auto& row : rows) {
            if (row.first == name)
                return row.second;
        }
        return QModelIndex();
    }

    bool Select(const QString& name)
    {
        const QModelIndex index = Computer(name);
        if (!index.isValid())
            return false;
        List()->setCurrentIndex(index);
        return List()->currentIndex() == index;
    }

    QString BoxesSince(qsizetype first) const { return m_boxes.mid(first).join(QLatin1Char(' ')); }

    Answer Join(const QString& name, const QString& host, int port, const QString& database,
                const QString& user)
    {
        const qsizetype boxes = m_boxes.size();
        QString failure;
        bool stayedOpen = false;
        DialogDriver<TeamListsDialog> lists([&](TeamListsDialog* dialog) {
            DialogDriver<TeamListDialog> joining([&](TeamListDialog* d) {
                child<QLineEdit>(d, "edtTeamName")->setText(name);
                child<QLineEdit>(d, "edtTeamServer")->setText(host);
                child<QSpinBox>(d, "spnTeamPort")->setValue(port);
                child<QLineEdit>(d, "edtTeamDatabase")->setText(database);
                child<QLineEdit>(d, "edtTeamUser")->setText(user);
                child<QLineEdit>(d, "edtTeamPassword")->setText(m_password);
                child<QPushButton>(d, "btnTeamOk")->click();
                stayedOpen = d->isVisible();
                if (stayedOpen) {
                    failure = child<QLabel>(d, "lblTeamTest")->text();
                    d->reject();
                }
            });
            child<QPushButton>(dialog, "btnTeamJoin")->click();
            if (!joining.asked)
                failure = QStringLiteral("the join dialog did not open");
            dialog->reject();
        });
        m_window.findChild<QAction*>(QStringLiteral("actTeamLists"))->trigger();
        if (!lists.asked)
            return QStringLiteral("err the team lists dialog did not open");
        if (stayedOpen || !failure.isEmpty())
            return QStringLiteral("err join refused: %1 %2").arg(failure, BoxesSince(boxes));
        if (!waitUntil([this] { return TeamRoot().isValid(); }, 10000))
            return QStringLiteral("err no team group in the list after joining");
        return QStringLiteral("ok ") + TeamRoot().data().toString();
    }

    // Runs the editor the button opens through fill, which saves; an editor still open after the
    // save is cancelled. Answers with the message boxes that came.
    Answer RunEditor(const char* button, const std::function<void(TfrmEditCompute*)>& fill)
    {
        const qsizetype boxes = m_boxes.size();
        bool stayedOpen = false;
        DialogDriver<TfrmEditCompute> editor([&](TfrmEditCompute* d) {
            fill(d);
            child<QPushButton>(d, "btnSave")->click();
            stayedOpen = d->isVisible();
            if (stayedOpen)
                d->reject();
        });
        auto* b = child<QPushButton>(&m_window, button);
        if (!b->isEnabled())
            return QStringLiteral("err %1 is disabled: %2").arg(QString::fromLatin1(button), b->toolTip());
        b->click();
        if (!editor.asked)
            return QStringLiteral("err the editor did not open %1").arg(BoxesSince(boxes));
        if (stayedOpen)
            return QStringLiteral("err not saved: %1").arg(BoxesSince(boxes));
        return QStringLiteral("ok %1").arg(BoxesSince(boxes)).trimmed();
    }

    Answer Add(const QString& name, const QString& address, const QString& account, const QString& password)
    {
        const QModelIndex team = TeamRoot();
        if (!team.isValid())
            return QStringLiteral("err no team group in the list");
        List()->setCurrentIndex(team);
        return RunEditor("btnNew", [&](TfrmEditCompute* d) {
            child<QLineEdit>(d, "edtCName")->setText(name);
            child<QLineEdit>(d, "edtIPAddress")->setText(address);
            if (!account.isEmpty()) {
                child<QCheckBox>(d, "cbNotSaveAccount")->setChecked(false);
                child<QLineEdit>(d, "edtAccount")->setText(account);
                child<QLineEdit>(d, "edtLoginPWD")->setText(password);
            }
        });
    }

    Answer Edit(const QString& from, const QString& to)
    {
        if (!Select(from))
            return QStringLiteral("err no computer %1").arg(from);
        return RunEditor("btnEdit",
                         [&](TfrmEditCompute* d) { child<QLineEdit>(d, "edtCName")->setText(to); });
    }

    // The editor is opened from the event loop, so that this command can answer while it shows and
    // the next ones run inside it.
    Answer Hold(const QString& name)
    {
        if (m_held)
            return QStringLiteral("err an editor is held already");
        if (!Select(name))
            return QStringLiteral("err no computer %1").arg(name);
        auto* b = child<QPushButton>(&m_window, "btnEdit");
        if (!b->isEnabled())
            return QStringLiteral("err btnEdit is disabled: %1").arg(b->toolTip());
        auto* poll = new QTimer(this);
        auto* clock = new QElapsedTimer;
        clock->start();
        connect(poll, &QTimer::timeout, this, [this, poll, clock] {
            auto* d = qobject_cast<TfrmEditCompute*>(QApplication::activeModalWidget());
            if (d && d->isVisible()) {
                m_held = d;
                Finish(QStringLiteral("ok"));
            } else if (clock->elapsed() > 5000) {
                Finish(QStringLiteral("err the editor did not open"));
            } else {
                return;
            }
            poll->deleteLater();
            delete clock;
        });
        poll->start(5);
        QTimer::singleShot(0, b, &QPushButton::click);
        return std::nullopt;
    }

    Answer Save(const QString& name)
    {
        if (!m_held || !m_held->isVisible())
            return QStringLiteral("err no editor is held");
        const qsizetype boxes = m_boxes.size();
        child<QLineEdit>(m_held.data(), "edtCName")->setText(name);
        child<QPushButton>(m_held.data(), "btnSave")->click();
        const bool open = m_held && m_held->isVisible();
        const QString shown = open ? child<QLineEdit>(m_held.data(), "edtCName")->text() : QString();
        if (open)
            m_held->reject();
        m_held.clear();
        return QStringLiteral("ok open=%1 shown=%2 box=%3").arg(open ? 1 : 0).arg(shown, BoxesSince(boxes));
    }

    Answer Remove(const QString& name)
    {
        if (!Select(name))
            return QStringLiteral("err no computer %1").arg(name);
        const qsizetype boxes = m_boxes.size();
        auto* b = child<QPushButton>(&m_window, "btnRemove");
        if (!b->isEnabled())
            return QStringLiteral("err btnRemove is disabled: %1").arg(b->toolTip());
        b->click();
        if (Computer(name).isValid())
            return QStringLiteral("err still listed: %1").arg(BoxesSince(boxes));
        return QStringLiteral("ok %1").arg(BoxesSince(boxes)).trimmed();
    }

    Answer Restore(const QString& name)
    {
        const qsizetype boxes = m_boxes.size();
        bool found = false;
        bool gone = false;
        QString state;
        DialogDriver<TeamRecycleBinDialog> bin([&](TeamRecycleBinDialog* d) {
            auto* tree = child<QTreeWidget>(d, "lvRemoved");
            auto has = [tree, &name] {
                for (int i = 0; i < tree->topLevelItemCount(); ++i) {
                    if (tree->topLevelItem(i)->text(0) == name)
                        return tree->topLevelItem(i);
                }
                return static_cast<QTreeWidgetItem*>(nullptr);
            };
            if (QTreeWidgetItem* item = has()) {
                found = true;
                tree->clearSelection();
                item->setSelected(true);
                child<QPushButton>(d, "btnRestore")->click();
                gone = has() == nullptr;
            }
            state = child<QLabel>(d, "lblRecycleState")->text();
            d->reject();
        });
        m_window.findChild<QAction*>(QStringLiteral("actTeamRecycleBin"))->trigger();
        if (!bin.asked)
            return QStringLiteral("err the recycle bin did not open");
        if (!found)
            return QStringLiteral("err %1 is not in the recycle bin: %2").arg(name, state);
        if (!gone)
            return QStringLiteral("err not restored: %1").arg(BoxesSince(boxes));
        return QStringLiteral("ok");
    }

    Answer CanEdit(const QString& name)
    {
        if (!Select(name))
            return QStringLiteral("err no computer %1").arg(name);
        auto* b = child<QPushButton>(&m_window, "btnEdit");
        return QStringLiteral("ok %1 %2").arg(b->isEnabled() ? 1 : 0).arg(b->toolTip());
    }

    TfrmMain& m_window;
    const QString m_password;
    QStringList m_boxes;
    QQueue<QString> m_queue;
    bool m_busy = false;
    QPointer<TfrmEditCompute> m_held;
};

} // namespace

int main(int argc, char** argv)
{
    OffscreenArgs qtArgs(argc, argv);
    QApplication app(qtArgs.argc(), qtArgs.argv());
    const QStringList args = QApplication::arguments().mid(1);
    if (args.size() != 1) {
        std::fprintf(stderr, "usage: zelvane_team_member <programdir>   (commands on standard input)\n");
        return 2;
    }
    // The password is read once and kept out of the environment of anything started from here.
    const QString password = qEnvironmentVariable("ZELVANE_MEMBER_PG_PASSWORD");
    qunsetenv("ZELVANE_MEMBER_PG_PASSWORD");
    // The advert request must not leave this machine.
    if (qEnvironmentVariableIsEmpty("ZELVANE_AD_URL"))
        qputenv("ZELVANE_AD_URL", "http://127.0.0.1:9/");
    if (!QDir().mkpath(args[0])) {
        std::fprintf(stderr, "team_member: cannot make %s\n", args[0].toLocal8Bit().constData());
        return 1;
    }
    AppPaths::SetProgramDirForTesting(QDir(args[0]).absolutePath());
    QApplication::setApplicationName(QString::fromLatin1(kAppTitle));

    auto window = std::make_unique<TfrmMain>();
    auto dm = std::make_unique<TDM>(window.get());
    if (dm->Terminated() || !dm->PubConn.IsOpen()) {
        std::fprintf(stderr, "team_member: the data module did not open: %s\n",
                     dm->OpenFailure().toUtf8().constData());
        return 1;
    }
    window->show();
    window->activateWindow();
    if (!waitUntil([&window] { return !window->ListLoading(); }, 30000)) {
        std::fprintf(stderr, "team_member: the list did not load\n");
        return 1;
    }
    auto member = std::make_unique<Member>(*window, password);

    // Standard input is read on a thread of its own; each line runs on the window's thread.
    QPointer<Member> target(member.get());
    std::thread reader([target] {
        std::string line;
        bool quit = false;
        while (!quit && std::getline(std::cin, line)) {
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            const QString text = QString::fromStdString(line).trimmed();
            quit = text == QLatin1String("quit");
            QMetaObject::invokeMethod(
                qApp,
                [target, text] {
                    if (target)
                        target->Enqueue(text);
                },
                Qt::QueuedConnection);
        }
        if (!quit)
            QMetaObject::invokeMethod(qApp, &QCoreApplication::quit, Qt::QueuedConnection);
    });
    std::printf("ready\n");
    std::fflush(stdout);
    QApplication::exec();
    reader.join();
    member.reset();
    dm.reset();
    window.reset();
    return 0;
}

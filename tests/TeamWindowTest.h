// What the team list window tests share: a private PostgreSQL server with the logins alice and bob
// (editors), a new database for each test, the window with its data module in a test environment
// whose message boxes are recorded, bob as another member of the team, and the rows the window's
// list shows. A test class derives from it beside QObject and calls these from its slots.
#pragma once

#include "PgTestServer.h"
#include "TestSupport.h"

#include "datamodule/DM_Unit.h"
#include "team/TeamComputer.h"
#include "ui/Main_Unit.h"

#include <QModelIndex>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <memory>

class QTreeView;
class TeamList;

class TeamWindowTest
{
protected:
    using OtherMember = PgTestServer::Member;

    // initTestCase, once PgTestServer::Available(): the server and its two logins.
    void startServer();
    // init: the server up again if a test stopped it, a new database named prefix and a number,
    // a new test environment and box recorder. No window yet.
    void newDatabase(const QString& prefix);
    // A new window and data module on the test environment's store, shown with its list read.
    void createWindow();
    // cleanup: the window, the data module, the recorder and the environment go.
    void closeWindow();
    // cleanupTestCase.
    void stopServer();

    // bob, with a local store of his own, connected to the list of this test's database.
    OtherMember otherMember();
    // Adds a computer to a member's list (groupUuid "": at its top); returns it as stored.
    static TeamComputer addComputer(TeamList& list, const QString& name, const QString& address,
                                    const QString& groupUuid = QString());

    QTreeView* list() const;
    QStringList names(const QModelIndex& parent = QModelIndex()) const;
    // The top-level row whose name starts with prefix.
    QModelIndex topRow(const QString& prefix) const;
    QModelIndex childRow(const QModelIndex& parent, const QString& name) const;

    std::unique_ptr<PgTestServer> m_server;
    QString m_alicePassword;
    QString m_bobPassword;
    QString m_database;
    int m_databases = 0;
    QTemporaryDir m_otherDir;
    std::unique_ptr<TestEnvironment> m_env;
    std::unique_ptr<MessageRecorder> m_boxes;
    std::unique_ptr<TfrmMain> m_window;
    std::unique_ptr<TDM> m_dm;
};

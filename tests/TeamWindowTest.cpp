/*
 * Implements the shared steps of the team window tests. startServer brings up the private server
 * with a setup database and the editor logins alice and bob. newDatabase gives each test a fresh
 * numbered database, environment and recorder. createWindow builds the main window and its data
 * module over them, and closeWindow and stopServer take them down again. The remaining helpers
 * read the window's list view by row name, and attach bob as a second member of the current
 * database.
 */
#include "TeamWindowTest.h"

#include "team/TeamList.h"

#include <QTreeView>
#include <QtTest>

void TeamWindowTest::startServer()
{
    // The advert service address is set to the loopback host before any window exists, so an
    // advert fetch a window starts goes to 127.0.0.1.
    qputenv("ZELVANE_AD_URL", "http://127.0.0.1:9/Home/DARAVGetAD");
    m_server = std::make_unique<PgTestServer>();
    QString error;
    QVERIFY2(m_server->Start(&error), qPrintable(error));
    m_server->CreateDatabase(QStringLiteral("setup"), true);
    m_alicePassword = m_server->CreateLogin(QStringLiteral("alice"), QStringLiteral("zelvane_editor"));
    m_bobPassword = m_server->CreateLogin(QStringLiteral("bob"), QStringLiteral("zelvane_editor"));
}

void TeamWindowTest::newDatabase(const QString& prefix)
{
    // A test may have stopped the server. Start brings it back on the same port, so each test
    // begins with a running server.
    if (!m_server->Running()) {
        QString error;
        QVERIFY2(m_server->Start(&error), qPrintable(error));
    }
    // Pre-increment makes the first name prefix1, then prefix2, and so on, so no two tests in one
    // run share a database.
    m_database = prefix + QString::number(++m_databases);
    m_server->CreateDatabase(m_database, true);
    m_env = std::make_unique<TestEnvironment>();
    m_boxes = std::make_unique<MessageRecorder>();
}

void TeamWindowTest::createWindow()
{
    // The data module is made with the window as its argument, so it is dropped first and the
    // window after. Both go before new ones are made, so a second call in one test replaces them.
    m_dm.reset();
    m_window.reset();
    m_window = std::make_unique<TfrmMain>();
    m_dm = std::make_unique<TDM>(m_window.get());
    QVERIFY(m_dm->PubConn.IsOpen());
    m_window->show();
    QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
    // QTRY_VERIFY polls while the event loop runs, so the list reading that showing the window
    // began has time to finish.
    QTRY_VERIFY(!m_window->ListLoading());
}

void TeamWindowTest::closeWindow()
{
    // Same order as createWindow: the data module before the window, and both before the recorder
    // and environment they were made on.
    m_dm.reset();
    m_window.reset();
    m_boxes.reset();
    m_env.reset();
}

void TeamWindowTest::stopServer()
{
    if (m_server)
        QVERIFY(m_server->Stop());
}

TeamWindowTest::OtherMember TeamWindowTest::otherMember()
{
    // bob's local store file is named after this test's database, so each test's member gets a new
    // file in m_otherDir.
    return m_server->ConnectMember(m_otherDir.filePath(m_database + QStringLiteral("-bob.prop")),
                                   QStringLiteral("bob"), m_bobPassword, m_database);
}

TeamComputer TeamWindowTest::addComputer(TeamList& list, const QString& name, const QString& address,
                                         const QString& groupUuid)
{
    TeamComputer computer;
    computer.cname = name;
    computer.ipaddress = address;
    computer.groupUuid = groupUuid;
    return list.AddComputer(computer);
}

QTreeView* TeamWindowTest::list() const
{
    // Looked up by object name on each call; null when the window holds no tree view by that name.
    return m_window->findChild<QTreeView*>(QStringLiteral("lvCompute"));
}

QStringList TeamWindowTest::names(const QModelIndex& parent) const
{
    QStringList out;
    for (int row = 0; row < list()->model()->rowCount(parent); ++row)
        out << list()->model()->index(row, 0, parent).data().toString();
    return out;
}

QModelIndex TeamWindowTest::topRow(const QString& prefix) const
{
    for (int row = 0; row < list()->model()->rowCount(); ++row) {
        const QModelIndex index = list()->model()->index(row, 0);
        if (index.data().toString().startsWith(prefix))
            return index;
    }
    return QModelIndex();
}

QModelIndex TeamWindowTest::childRow(const QModelIndex& parent, const QString& name) const
{
    for (int row = 0; row < list()->model()->rowCount(parent); ++row) {
        const QModelIndex index = list()->model()->index(row, 0, parent);
        if (index.data().toString() == name)
            return index;
    }
    return QModelIndex();
}

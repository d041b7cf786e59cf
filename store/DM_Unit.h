// TDM: the data module. Holds the database connection and the shared query objects, opens or
// creates the database at start, and carries the store-side operations of the program.
#pragma once

#include "store/DbConnection.h"
#include "store/DbQuery.h"

#include <QObject>
#include <QPoint>
#include <QString>
#include <memory>

class AdvertFetcher;

class TDM : public QObject
{
    Q_OBJECT
public:
    // DataModuleCreate: opens or creates ProgramDir + "darav.prop", posts WM_LOADLIST to
    // mainWindow and starts the advert request. On a failure to open it reports the error and
    // asks the application to terminate (Terminated() is then true).
    explicit TDM(QObject* mainWindow, QObject* parent = nullptr);
    // DataModuleDestroy: closes the connection.
    ~TDM() override;

    bool Terminated() const { return m_terminated; }

    DbConnection PubConn;
    DbQuery qryTemp1{PubConn};
    DbQuery qryTemp2{PubConn};

    QPoint LastFormPoint();
    void SaveFormPoint(const QPoint& point);

    bool BuildRDPFile(int computeid);
    QString LoadRDPTemplate();
    void FetchAdvert();

    static QString DatabasePath(); // ProgramDir + "darav.prop"

private:
    void DataModuleCreate();

    QObject* m_mainWindow;
    bool m_terminated = false;
    AdvertFetcher* m_advert = nullptr;
};

// The one data module of the running program (null before it is created).
extern TDM* DM;

// Advert handed to the main window with WM_SHOWAD.
extern QString AdImageFile;
extern QString AdLinkUrl;

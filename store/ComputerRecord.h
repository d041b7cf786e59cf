// One row of the compute table and the store operations on it. Each operation is one fixed
// statement run on the query object it is given.
#pragma once

#include <QString>
#include <QVector>

class DbQuery;

struct ComputerRecord {
    int id = 0;
    QString cname;
    QString ipaddress;
    int ipport = 3389;
    QString account;
    QString loginpwd;
    int fullscreen = 0; // 2 = full screen; any other value = window of screenwidth x screenheight
    int screenwidth = 0;
    int screenheight = 0;
    int driver = 0; // 1 = map local drives
    QString memo;
    int displayorder = 0;
    QString createtime;

    // The list statement: id, cname, ipaddress, ipport, account, memo, ordered by displayorder.
    static QString ListStatement();
    // Opens the list statement on the query, buffered (ComputerListReader steps it unbuffered).
    static void ListCompute(DbQuery& q);
    // Opens the whole row of one id (possibly no row).
    static void ReadCompute(DbQuery& q, int id);
    // The current row of a ReadCompute result, read by column name ("" and 0 without a row).
    static ComputerRecord FromCurrentRow(const DbQuery& q);
    // Inserts the editable columns; returns the new row's id (from the insert itself).
    static int InsertCompute(DbQuery& q, const ComputerRecord& r);
    static int MaxComputeId(DbQuery& q);
    static void UpdateCompute(DbQuery& q, int id, const ComputerRecord& r);
    // Removes the row and its group membership.
    static void DeleteCompute(DbQuery& q, int id);
    // Removes the rows of many computers and their group memberships in one transaction (not to
    // be called inside another); returns the ids that were there, whose connection files go too.
    static QVector<int> DeleteComputes(DbQuery& q, const QVector<int>& ids);
};

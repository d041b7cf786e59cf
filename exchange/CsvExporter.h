// Writes computers as CSV in the import's columns (名称,地址,端口,账号,备注,分组), so an export reads
// back as the same computers in the same groups. Passwords are never written, nor the accounts
// groups keep.
//
// UTF-8 with a byte-order mark, which spreadsheet programs need to take the file for UTF-8 rather
// than the ANSI code page; CR LF line ends and quoting as RFC 4180 has them.
#pragma once

#include "store/ComputerGroup.h"
#include "store/ComputerRecord.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVector>

class CsvExporter
{
public:
    // The whole file for the rows, in their order; groups.value(i) is the group path of row i
    // ("上海/财务部"; "" or missing for a computer in no group).
    static QByteArray ToCsv(const QList<ComputerRecord>& rows, const QStringList& groups = {});
    // Writes it to path in one step (no half-written file; owner-only on Linux). Throws AppError
    // with a Chinese message naming the file.
    static void Write(const QString& path, const QList<ComputerRecord>& rows, const QStringList& groups = {});

    // The path of every group of a tree read with ComputerGroup::ReadTree, names joined by "/".
    static QHash<int, QString> GroupPaths(const QVector<ComputerGroup>& tree);
};

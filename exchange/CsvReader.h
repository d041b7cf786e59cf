// Reads a computer list in CSV, as people save one from a spreadsheet: a header row and one
// computer a row. Columns are found by their header in any order, by the usual Chinese and English
// names (名称/name, 地址/IP/host, 端口/port, 账号/用户名/user, 备注/说明/note, 分组/group…); other
// columns are ignored; an address column is required. A group column holds a path of group names,
// "上海/财务部", that the computer is put in (made when missing); a list without one, as the export
// wrote it before groups, imports as before. Comma, semicolon or tab, as the header line uses. UTF-8
// with or without a byte-order mark, UTF-16 with one; other bytes are read as GB18030 (GBK), then
// in the system's code page. A row that cannot be a computer is skipped and listed; the rest import.
#pragma once

#include "exchange/ImportBatch.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

class CsvReader
{
public:
    // The columns, in the order the export writes them: 名称,地址,端口,账号,备注,分组.
    static QStringList Columns();

    // Throws AppError (a Chinese message naming the file and line) for a file that is no computer
    // list (no address column: the message names the columns found) or whose quotes do not close.
    static ImportBatch Read(const QString& path);
    static ImportBatch Parse(const QByteArray& bytes, const QString& path);
};

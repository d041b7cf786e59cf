// Writes the connection file WorkDir + id + ".rdp" of one stored computer from the template. A
// computer whose own account is blank is written with the account and password of its nearest
// group that has one.
#pragma once

#include <QString>

class DbConnection;
struct ComputerRecord;

class RdpFileBuilder
{
public:
    // Deletes any old file first, then writes the new one. A failure sends its message to the debug
    // output and gives false, with no file left at the path. Throws only WorkDirUnusable, when
    // there is no work folder to write in (then nothing is deleted or written).
    static bool Build(DbConnection& conn, int computeid);
    // The same for a record that is not stored (a quick connect), into the file at path.
    static bool Write(const ComputerRecord& record, const QString& path);

    // The template with the computer's values put in. passwordValue is what goes in place of
    // {PASSWORD}: the protected form of a password that is not blank, else the stored text.
    static QString FillTemplate(const QString& templateText, const ComputerRecord& r,
                                const QString& passwordValue);
};

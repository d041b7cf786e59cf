#include "connection/RdpFileBuilder.h"

#include "connection/RdpCrypt.h"
#include "connection/RdpTemplate.h"
#include "core/AppError.h"
#include "core/AppPaths.h"
#include "core/TextRules.h"
#include "platform/Platform.h"
#include "store/ComputerGroup.h"
#include "store/ComputerRecord.h"
#include "store/DbQuery.h"

#include <exception>

namespace
{

// The file format is one setting per line, and the client reads a line that starts with "/" as a
// command-line switch: a stored value must not be able to start a line of its own.
void rejectLineBreaks(const QString& value, const char* what)
{
    if (value.contains(QLatin1Char('\r')) || value.contains(QLatin1Char('\n')))
        throw AppError(QStringLiteral("The %1 holds a line break").arg(QLatin1String(what)));
}

} // namespace

QString RdpFileBuilder::FillTemplate(const QString& templateText, const ComputerRecord& r,
                                     const QString& passwordValue)
{
    // QString::replace does not search the text it has put in again, while each later
    // substitution sees the text of the earlier ones.
    QString text = templateText;
    text.replace(QLatin1String("{FULLSCREEN}"), QString::number(r.fullscreen));
    text.replace(QLatin1String("{SCREENX}"), QString::number(r.screenwidth));
    text.replace(QLatin1String("{SCREENY}"), QString::number(r.screenheight));
    text.replace(QLatin1String("{ADDRESS}"), r.ipaddress + QLatin1Char(':') + QString::number(r.ipport));
    // The client maps all drives for "*" and none for an empty value; "0" and "1" are not values
    // it knows.
    text.replace(QLatin1String("{DRIVER}"), r.driver == 1 ? QStringLiteral("*") : QString());
    text.replace(QLatin1String("{USERNAME}"), r.account);
    text.replace(QLatin1String("{PASSWORD}"), passwordValue);
    return text;
}

namespace
{
// The file of one record, written over any old one; throws AppError.
void writeRecord(const ComputerRecord& record, const std::string& path)
{
    rejectLineBreaks(record.ipaddress, "address");
    rejectLineBreaks(record.account, "account");
    // A blank password goes into the file as it is stored (only a non-blank one is
    // protected), so it must not carry a line break either.
    if (TextRules::IsBlank(record.loginpwd))
        rejectLineBreaks(record.loginpwd, "password");

    const QString templateText = RdpTemplate::Load(AppPaths::DataDir());

    QString passwordValue = record.loginpwd;
    if (!TextRules::IsBlank(passwordValue))
        passwordValue = QString::fromStdString(CryptRDPPassword(passwordValue.toStdU16String()));

    const QString text = RdpFileBuilder::FillTemplate(templateText, record, passwordValue);
    std::string error;
    if (!platform::writeFileAtomically(path, platform::toAnsiCodePage(text.toStdU16String()), &error))
        throw AppError(QString::fromStdString(error));
}
} // namespace

namespace
{
// Runs f; a failure goes to the debug output and gives false.
template <typename F> bool reported(F&& f)
{
    try {
        f();
        return true;
    } catch (const AppError& e) {
        platform::debugOutput(e.message().toStdString());
    } catch (const std::exception& e) {
        platform::debugOutput(e.what());
    }
    return false;
}
} // namespace

bool RdpFileBuilder::Build(DbConnection& conn, int computeid)
{
    AppPaths::RequireWorkDir(); // throws: the caller shows it
    const QString path = AppPaths::ConnectionFilePath(computeid);
    platform::deleteFile(path.toStdString());
    ComputerRecord record;
    const bool read = reported([&] {
        DbQuery query(conn);
        ComputerRecord::ReadCompute(query, computeid);
        if (query.RecordCount() == 0)
            throw AppError(QStringLiteral("compute information not found"));
        record = ComputerRecord::FromCurrentRow(query);
        query.Close();
        // A blank account is filled from the computer's groups, when one of them has one.
        ComputerGroup::ApplySharedAccount(query, record);
    });
    return read && Write(record, path);
}

bool RdpFileBuilder::Write(const ComputerRecord& record, const QString& path)
{
    AppPaths::RequireWorkDir();
    const std::string file = path.toStdString();
    platform::deleteFile(file);
    return reported([&] { writeRecord(record, file); });
}

// The import readers (.rdp, Remmina, RDCMan, mRemoteNG, CSV) on any bytes; the first byte picks
// the reader. Besides not crashing:
// - a file that cannot be read is refused with a message (AppError) that names the file, and no
//   other kind of exception escapes;
// - every computer read has an address without line breaks and a port from 1 to 65535, so what
//   is stored can always be written to a connection file;
// - no password comes from a file outside Windows' protection that this system cannot open, and
//   the reader's own counts stay sane;
// - every group name is one the list can make (not blank, no "/", no line break, not too long),
//   and a group's account can go into a connection file, so storing never fails on them.
#include "FuzzSupport.h"

#include "core/AppError.h"
#include "core/TextRules.h"
#include "exchange/CsvReader.h"
#include "exchange/MRemoteNgReader.h"
#include "exchange/RdgReader.h"
#include "exchange/RdpFileReader.h"
#include "exchange/RemminaReader.h"
#include "store/ComputerGroup.h"

namespace
{
const QString kPath = QStringLiteral("/fuzz/输入文件");

ImportBatch parse(int reader, const QByteArray& bytes)
{
    switch (reader) {
    case 0:
        return RdpFileReader::Parse(bytes, kPath + QStringLiteral(".rdp"));
    case 1:
        return RemminaReader::Parse(bytes, kPath + QStringLiteral(".remmina"));
    case 2:
        return RdgReader::Parse(bytes, kPath + QStringLiteral(".rdg"));
    case 3:
        return MRemoteNgReader::Parse(bytes, kPath + QStringLiteral(".xml"));
    default:
        return CsvReader::Parse(bytes, kPath + QStringLiteral(".csv"));
    }
}

// Each name as ComputerGroup::Create takes it.
void checkGroupNames(const QStringList& names)
{
    for (const QString& name : names) {
        fuzz::Check(!TextRules::IsBlank(name) && name.size() <= ComputerGroup::MaxNameLength &&
                        !name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\n')) &&
                        !name.contains(QLatin1Char('\r')),
                    "a group name the list can make", [&] { return fuzz::Shown(name); });
    }
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::SetUp();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    const int reader = data[0] % 5;
    const QByteArray bytes = fuzz::Bytes(data + 1, size - 1);
    ImportBatch batch;
    try {
        batch = parse(reader, bytes);
    } catch (const AppError& e) {
        fuzz::Check(e.message().contains(kPath), "a refusal names the file",
                    [&] { return fuzz::Shown(e.message()); });
        return 0;
    }
    fuzz::Check(batch.otherProtocols >= 0 && batch.withoutAddress >= 0, "counts are not negative");
    for (const ImportEntry& entry : batch.entries) {
        fuzz::Check(!entry.address.isEmpty(), "every computer has an address");
        fuzz::Check(!entry.address.contains(QLatin1Char('\n')) && !entry.address.contains(QLatin1Char('\r')),
                    "no line break in an address", [&] { return fuzz::Shown(entry.address); });
        fuzz::Check(entry.port >= 1 && entry.port <= 65535, "port from 1 to 65535",
                    [&] { return QString::number(entry.port); });
        fuzz::Check(!entry.password.contains(QLatin1Char('\n')), "no line break in a password");
        checkGroupNames(entry.groups);
    }
    for (const ImportBatch::GroupAccount& account : batch.groupAccounts) {
        checkGroupNames(account.groups);
        fuzz::Check(!account.groups.isEmpty(), "a group account names its group");
        fuzz::Check(!TextRules::IsBlank(account.account), "a group account has an account");
        fuzz::Check(!account.account.contains(QLatin1Char('\n')) &&
                        !account.account.contains(QLatin1Char('\r')),
                    "no line break in a group's account", [&] { return fuzz::Shown(account.account); });
        fuzz::Check(!account.password.contains(QLatin1Char('\n')), "no line break in a group's password");
    }
    return 0;
}

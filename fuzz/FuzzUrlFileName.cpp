// The advert image's file name: AdvertFetcher::UrlFileName on any address, then the
// IsPlainFileName gate that DownloadAdImage applies before it writes work folder + name.
// Besides not crashing:
// - a name that passes the gate makes a path whose folder is the work folder itself and whose
//   last part is the name: no separator, no "." or "..", no NUL to cut the path short;
// - for an address without quotes or NUL the name is one of its parts (no "/", no character
//   up to 32); one more part put after a "/", plain or quoted, becomes the name, and a "/" put
//   at the end leaves no name.
#include "FuzzSupport.h"

#include "advert/AdvertFetcher.h"

#include <QDir>
#include <QFileInfo>

namespace
{

// Where DownloadAdImage puts the file: the work folder ends with a separator.
const QString kWorkDir = QStringLiteral("/home/user/.local/share/darav/");

bool hasControlOrSpace(const QString& text)
{
    for (const QChar c : text) {
        if (c.unicode() <= 32)
            return true;
    }
    return false;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::SetUp();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QString address = QString::fromUtf8(fuzz::Bytes(data, size));
    const QString name = AdvertFetcher::UrlFileName(address);
    const auto detail = [&] {
        return QStringLiteral("address %1\nname    %2").arg(fuzz::Shown(address), fuzz::Shown(name));
    };

    fuzz::Check(!name.contains(QChar(0)), "the name stops at a NUL", detail);

    if (AdvertFetcher::IsPlainFileName(name)) {
        const QString path = kWorkDir + name;
        const QFileInfo info(path);
        fuzz::Check(info.fileName() == name, "the accepted name is the path's last part", detail);
        fuzz::Check(info.path() + QLatin1Char('/') == kWorkDir,
                    "the accepted name's folder is the work folder", detail);
        fuzz::Check(QDir::cleanPath(path) == path, "the accepted name has no part that moves the path",
                    detail);
        // The same name on Windows, where "\\" separates too.
        fuzz::Check(!name.contains(u'\\'), "the accepted name has no Windows separator", detail);
    }

    if (!address.contains(u'"') && !address.contains(QChar(0))) {
        fuzz::Check(!name.contains(u'/') && !hasControlOrSpace(name),
                    "a part of an unquoted address is plain", detail);
        fuzz::Check(address.contains(name), "the name is a part of the unquoted address", detail);
        fuzz::Check(AdvertFetcher::UrlFileName(address + QLatin1String("/ad-1.gif")) ==
                        QLatin1String("ad-1.gif"),
                    "a part added after \"/\" is the name", detail);
        fuzz::Check(AdvertFetcher::UrlFileName(address + QLatin1Char('/')).isEmpty(),
                    "an address that ends with \"/\" names nothing", detail);
        fuzz::Check(AdvertFetcher::UrlFileName(address + QLatin1String("/\" a \"\"b\"\"/ c \"")) ==
                        QLatin1String(" a \"b\"/ c "),
                    "a quoted part added after \"/\" is the name, with \"\" as one quote", detail);
    }
    return 0;
}

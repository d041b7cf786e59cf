// The template reader (RdpTemplate::ParseText) on any bytes. Besides not crashing:
// - every line comes back ended by CR LF, and no other CR or LF is left in the text, so no byte
//   of a template file can break a line of the connection file in a way the reader did not count;
// - the lines are those of the bytes before the first Ctrl-Z (after a leading byte-order mark),
//   split at LF, with every CR removed, each decoded as UTF-8 on its own;
// - a file saved with CR LF line ends reads as the same file saved with LF;
// - the text read, saved as UTF-8 and read again, is the same text.
#include "FuzzSupport.h"

#include "connection/RdpTemplate.h"

#include <QList>
#include <QStringDecoder>

namespace
{

const QByteArray kBom("\xEF\xBB\xBF");

// What the reader should give for the bytes, by the shortest route: cut, split, strip, decode.
QString expectedText(const QByteArray& bytes)
{
    QByteArray region = bytes;
    const qsizetype ctrlZ = region.indexOf('\x1A');
    if (ctrlZ >= 0)
        region.truncate(ctrlZ);
    if (region.startsWith(kBom))
        region.remove(0, kBom.size());

    QList<QByteArray> lines = region.split('\n');
    if (lines.last().isEmpty())
        lines.removeLast(); // a final LF ends the last line; it does not start another
    QString text;
    for (QByteArray& line : lines) {
        line.replace('\r', QByteArray());
        // Each line on its own, and a byte-order mark inside the text is a character
        // (QString::fromUtf8 would drop one at a line's start).
        QStringDecoder decoder(QStringConverter::Utf8,
                               QStringConverter::Flag::ConvertInitialBom | QStringConverter::Flag::Stateless);
        text += decoder.decode(line);
        text += QLatin1String("\r\n");
    }
    return text;
}

// Every CR is followed by LF and every LF follows a CR; the text is empty or ends with CR LF.
bool onlyCrLfLineEnds(const QString& text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text.at(i) == u'\r' && (i + 1 == text.size() || text.at(i + 1) != u'\n'))
            return false;
        if (text.at(i) == u'\n' && (i == 0 || text.at(i - 1) != u'\r'))
            return false;
    }
    return text.isEmpty() || text.endsWith(QLatin1String("\r\n"));
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::SetUp();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray bytes = fuzz::Bytes(data, size);
    const QString text = RdpTemplate::ParseText(bytes);

    fuzz::Check(onlyCrLfLineEnds(text), "line ends are CR LF and nothing else",
                [&] { return fuzz::Shown(text); });
    fuzz::Check(!text.contains(QChar(0x1A)), "nothing after the first Ctrl-Z");
    const QString expected = expectedText(bytes);
    fuzz::Check(text == expected, "lines as split, stripped and decoded", [&] {
        return QStringLiteral("got      %1\nexpected %2").arg(fuzz::Shown(text), fuzz::Shown(expected));
    });

    QByteArray crLf = bytes;
    crLf.replace("\n", "\r\n");
    fuzz::Check(RdpTemplate::ParseText(crLf) == text, "CR LF file reads as the LF file");

    // A leading U+FEFF would be taken for a byte-order mark when read again; anything else is a
    // fixed point.
    if (!text.startsWith(QChar(0xFEFF)))
        fuzz::Check(RdpTemplate::ParseText(text.toUtf8()) == text, "the text read is read back the same");
    return 0;
}

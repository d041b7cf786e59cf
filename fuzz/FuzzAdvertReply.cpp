// The advert reply's body (AdvertFetcher::ParseReply, what onAdvertReply acts on) on any bytes;
// nothing is sent. Besides not crashing:
// - an advert comes only from a body that is one JSON object;
// - where names are not repeated, the hand-made scan that reads each member at its first
//   occurrence must agree with Qt's own reading of the object: the body is the object written out
//   by QJsonDocument (compact and indented), and the outcome must be the one its members give;
// - white space around the body changes nothing.
#include "FuzzSupport.h"

#include "advert/AdvertFetcher.h"
#include "core/TextRules.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <cmath>

namespace
{

using Outcome = AdvertFetcher::ReplyOutcome;

bool same(const Outcome& a, const Outcome& b)
{
    return a.kind == b.kind && a.imageAddress == b.imageAddress && a.linkUrl == b.linkUrl;
}

QString shown(const Outcome& o)
{
    return QStringLiteral("kind %1 image %2 link %3")
        .arg(int(o.kind))
        .arg(fuzz::Shown(o.imageAddress), fuzz::Shown(o.linkUrl));
}

// The outcome the service's members ask for, read from Qt's object.
Outcome fromObject(const QJsonObject& object)
{
    Outcome o;
    const QJsonValue code = object.value(QLatin1String("Code"));
    int number = 0;
    if (code.isString()) {
        if (!TextRules::TryStrToInt(code.toString(), &number))
            return o;
    } else if (code.isDouble()) {
        const double d = code.toDouble();
        if (!(d >= -2147483648.0 && d <= 2147483647.0 && std::trunc(d) == d))
            return o;
        number = static_cast<int>(d);
    } else {
        return o;
    }
    if (number != 0) {
        o.kind = Outcome::CodeNotZero;
        return o;
    }
    const QJsonValue image = object.value(QLatin1String("ADImage"));
    const QJsonValue link = object.value(QLatin1String("ADUrl"));
    if (image.isString() && link.isString()) {
        o.kind = Outcome::Advert;
        o.imageAddress = image.toString();
        o.linkUrl = link.toString();
    }
    return o;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::SetUp();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray body = fuzz::Bytes(data, size);
    const Outcome outcome = AdvertFetcher::ParseReply(body);

    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    const bool isObject = error.error == QJsonParseError::NoError && document.isObject();
    fuzz::Check(isObject || outcome.kind == Outcome::NoAdvert, "only a JSON object makes an outcome",
                [&] { return shown(outcome); });

    const QByteArray spaced = " \r\n\t" + body + "\n ";
    if (!body.startsWith("\xEF\xBB\xBF")) // white space before a byte-order mark makes it text
        fuzz::Check(same(AdvertFetcher::ParseReply(spaced), outcome), "white space around changes nothing",
                    [&] { return shown(outcome); });

    if (isObject) {
        for (const auto format : {QJsonDocument::Compact, QJsonDocument::Indented}) {
            const QByteArray written = QJsonDocument(document.object()).toJson(format);
            const QJsonDocument reread = QJsonDocument::fromJson(written);
            // Names that differed only in broken UTF-16 can become one name when written out.
            if (!reread.isObject() || reread.object().size() != document.object().size())
                continue;
            const Outcome expected = fromObject(reread.object());
            const Outcome got = AdvertFetcher::ParseReply(written);
            fuzz::Check(same(got, expected), "the first-member scan reads what Qt reads", [&] {
                return QStringLiteral("got      %1\nexpected %2\nbody %3")
                    .arg(shown(got), shown(expected), QString::fromUtf8(written));
            });
        }
    }
    return 0;
}

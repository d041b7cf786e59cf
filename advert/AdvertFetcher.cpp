#include "advert/AdvertFetcher.h"

#include "core/AppEvents.h"
#include "core/AppPaths.h"
#include "core/TextRules.h"
#include "platform/Platform.h"

#include <QCoreApplication>
#include <QEvent>
#include <QFileInfo>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSaveFile>
#include <QUrl>
#include <cmath>
#include <limits>

QString AdImageFile;
QString AdLinkUrl;

namespace
{

const char* const kCodeError = "******Json Code 错误*******";
const char* const kAlreadyThere = "******已存在直接返回*******";
const char* const kDownloadError = "******下载发生错误*******";
const char* const kDownloadException = "******下载发生异常*******";

AdvertFetcher::DebugSink& debugSink()
{
    static AdvertFetcher::DebugSink sink;
    return sink;
}

QByteArray userAgent()
{
    return QByteArrayLiteral("Zelvane/") + QByteArray::number(ZELVANE_VERSION_MAJOR) + '.' +
           QByteArray::number(ZELVANE_VERSION_MINOR);
}

// Top-level members of a JSON object, each name taken at its first occurrence. QJsonDocument
// keeps only one value for a repeated name, and not the first, so the members are found by a
// scan of the text; the text has already been checked to be one valid JSON object.
class FirstMembers
{
public:
    explicit FirstMembers(const QByteArray& json) : m_s(json) {}

    bool scan(QHash<QString, QJsonValue>* members)
    {
        if (m_s.startsWith("\xEF\xBB\xBF"))
            m_p = 3;
        skipSpace();
        if (!take('{'))
            return false;
        skipSpace();
        if (take('}'))
            return true;
        for (;;) {
            const qsizetype keyStart = m_p;
            if (peek() != '"' || !skipString())
                return false;
            const QJsonValue key = decode(keyStart);
            if (!key.isString())
                return false;
            // Qt's parser drops a byte-order mark that opens a string, yet its object then finds
            // no member under the shortened name: a name is taken as written, so it matches the
            // same members as a lookup in Qt's object.
            QString name = key.toString();
            if (m_s.mid(keyStart + 1, 3) == "\xEF\xBB\xBF")
                name.prepend(QChar(0xFEFF));
            skipSpace();
            if (!take(':'))
                return false;
            skipSpace();
            const qsizetype valueStart = m_p;
            if (!skipValue())
                return false;
            if (!members->contains(name))
                members->insert(name, decode(valueStart));
            skipSpace();
            if (take('}'))
                return true;
            if (!take(','))
                return false;
            skipSpace();
        }
    }

private:
    char peek() const { return m_p < m_s.size() ? m_s.at(m_p) : '\0'; }
    bool take(char c)
    {
        if (peek() != c)
            return false;
        ++m_p;
        return true;
    }
    void skipSpace()
    {
        while (m_p < m_s.size() && (peek() == ' ' || peek() == '\t' || peek() == '\n' || peek() == '\r'))
            ++m_p;
    }
    // From an opening quote to just past its closing quote.
    bool skipString()
    {
        ++m_p;
        while (m_p < m_s.size()) {
            const char c = m_s.at(m_p++);
            if (c == '\\')
                ++m_p;
            else if (c == '"')
                return true;
        }
        return false;
    }
    bool skipValue()
    {
        if (peek() == '"')
            return skipString();
        if (peek() == '{' || peek() == '[') {
            int depth = 0;
            while (m_p < m_s.size()) {
                const char c = peek();
                if (c == '"') {
                    if (!skipString())
                        return false;
                    continue;
                }
                ++m_p;
                if (c == '{' || c == '[')
                    ++depth;
                else if ((c == '}' || c == ']') && --depth == 0)
                    return true;
            }
            return false;
        }
        const qsizetype start = m_p;
        while (m_p < m_s.size() && !QByteArrayView(",}] \t\n\r").contains(peek()))
            ++m_p;
        return m_p > start;
    }
    // The value whose text runs from start to the current position.
    QJsonValue decode(qsizetype start) const
    {
        const QByteArray wrapped = '[' + m_s.mid(start, m_p - start) + ']';
        const QJsonArray array = QJsonDocument::fromJson(wrapped).array();
        return array.size() == 1 ? array.at(0) : QJsonValue(QJsonValue::Undefined);
    }

    const QByteArray& m_s;
    qsizetype m_p = 0;
};

// A JSON number with a whole value, or a string holding an integer; either within 32 bits.
bool readCode(const QJsonValue& value, int* code)
{
    if (value.isString())
        return TextRules::TryStrToInt(value.toString(), code);
    if (!value.isDouble())
        return false;
    const double d = value.toDouble();
    if (!std::isfinite(d) || std::floor(d) != d || d < std::numeric_limits<int>::min() ||
        d > std::numeric_limits<int>::max())
        return false;
    *code = static_cast<int>(d);
    return true;
}

} // namespace

AdvertFetcher::AdvertFetcher(QObject* mainWindow, QObject* parent)
    : QObject(parent), m_mainWindow(mainWindow), m_network(new QNetworkAccessManager(this))
{
}

AdvertFetcher::~AdvertFetcher()
{
    // Ends the transfers while every member is still alive; an unfinished image download then
    // leaves no file behind.
    delete m_network;
}

QString AdvertFetcher::AdvertUrl()
{
    const QString fromEnvironment = qEnvironmentVariable("ZELVANE_AD_URL");
    return fromEnvironment.isEmpty() ? QStringLiteral(ZELVANE_DEFAULT_AD_URL) : fromEnvironment;
}

namespace
{
qint64 limitSetting(const char* name, qint64 builtIn)
{
    bool ok = false;
    const qint64 value = qEnvironmentVariable(name).toLongLong(&ok);
    return ok && value > 0 ? value : builtIn;
}
} // namespace

qint64 AdvertFetcher::MaxReplyBytes()
{
    return limitSetting("ZELVANE_AD_MAX_REPLY_BYTES", ZELVANE_DEFAULT_AD_MAX_REPLY_BYTES);
}

qint64 AdvertFetcher::MaxImageBytes()
{
    return limitSetting("ZELVANE_AD_MAX_IMAGE_BYTES", ZELVANE_DEFAULT_AD_MAX_IMAGE_BYTES);
}

void AdvertFetcher::SetDebugSinkForTesting(DebugSink sink)
{
    debugSink() = std::move(sink);
}

void AdvertFetcher::Debug(const char* utf8line)
{
    if (debugSink())
        debugSink()(utf8line);
    else
        platform::debugOutput(utf8line);
}

QString AdvertFetcher::UrlFileName(const QString& address)
{
    // The address ends at a NUL character, as it would as a C string.
    const qsizetype nul = address.indexOf(QChar(0));
    const qsizetype end = nul < 0 ? address.size() : nul;
    auto isSeparatorRun = [&](qsizetype i) { return i < end && address.at(i).unicode() <= 32; };

    QString last;
    qsizetype i = 0;
    while (isSeparatorRun(i))
        ++i;
    while (i < end) {
        QString part;
        if (address.at(i) == u'"') {
            ++i;
            while (i < end) {
                const QChar c = address.at(i++);
                if (c != u'"') {
                    part += c;
                } else if (i < end && address.at(i) == u'"') {
                    part += c;
                    ++i;
                } else {
                    break;
                }
            }
        } else {
            const qsizetype start = i;
            while (i < end && address.at(i).unicode() > 32 && address.at(i) != u'/')
                ++i;
            part = address.mid(start, i - start);
        }
        last = part;
        while (isSeparatorRun(i))
            ++i;
        if (i < end && address.at(i) == u'/') {
            if (i + 1 == end)
                last.clear();
            ++i;
            while (isSeparatorRun(i))
                ++i;
        }
    }
    return last;
}

bool AdvertFetcher::IsPlainFileName(const QString& name)
{
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..") || name.contains(u'/') ||
        name.contains(u'\\'))
        return false;
#ifdef Q_OS_WIN
    // Windows holds no file whose name has these characters (an address's query brings "?"):
    // such a name is refused before anything is downloaded, as on every system a "/" is.
    for (const QChar c : name) {
        if (c.unicode() < 32 || QStringView(u"<>:\"|?*").contains(c))
            return false;
    }
#endif
    return true;
}

void AdvertFetcher::start()
{
    if (m_started)
        return;
    m_started = true;
    m_running = true;

    QNetworkRequest request{QUrl(AdvertUrl())};
    request.setRawHeader("Accept", "application/json, text/plain; q=0.9, text/html;q=0.8,");
    request.setRawHeader("Accept-Charset", "UTF-8, *;q=0.8");
    request.setHeader(QNetworkRequest::UserAgentHeader, userAgent());
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setTransferTimeout(m_timeoutMs);
    m_advertReply = m_network->get(request);
    // The reply is held in memory until it is complete: never more of it than the limit.
    m_advertReply->setReadBufferSize(MaxReplyBytes() + 1);
    connect(m_advertReply, &QNetworkReply::readyRead, this, &AdvertFetcher::onAdvertReadyRead);
    connect(m_advertReply, &QNetworkReply::finished, this, &AdvertFetcher::onAdvertReply);
}

void AdvertFetcher::onAdvertReadyRead()
{
    if (m_advertReply != nullptr && !m_replyTooLarge && m_advertReply->bytesAvailable() > MaxReplyBytes()) {
        m_replyTooLarge = true;
        m_advertReply->abort(); // ends in onAdvertReply, silently
    }
}

void AdvertFetcher::onAdvertReply()
{
    QNetworkReply* reply = m_advertReply;
    if (reply == nullptr)
        return;
    m_advertReply = nullptr;
    reply->deleteLater();

    if (m_replyTooLarge || reply->bytesAvailable() > MaxReplyBytes() ||
        reply->error() != QNetworkReply::NoError ||
        reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() != 200) {
        finish();
        return;
    }
    const ReplyOutcome outcome = ParseReply(reply->readAll());
    if (outcome.kind == ReplyOutcome::CodeNotZero)
        Debug(kCodeError);
    if (outcome.kind != ReplyOutcome::Advert) {
        finish();
        return;
    }
    m_adUrl = outcome.linkUrl;
    DownloadAdImage(outcome.imageAddress);
}

AdvertFetcher::ReplyOutcome AdvertFetcher::ParseReply(const QByteArray& body)
{
    ReplyOutcome outcome;
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(body, &parseError);
    QHash<QString, QJsonValue> members;
    if (parseError.error != QJsonParseError::NoError || !document.isObject() ||
        !FirstMembers(body).scan(&members))
        return outcome;

    int code = 0;
    if (!readCode(members.value(QStringLiteral("Code"), QJsonValue::Undefined), &code))
        return outcome;
    if (code != 0) {
        outcome.kind = ReplyOutcome::CodeNotZero;
        return outcome;
    }
    const QJsonValue image = members.value(QStringLiteral("ADImage"), QJsonValue::Undefined);
    const QJsonValue link = members.value(QStringLiteral("ADUrl"), QJsonValue::Undefined);
    if (!image.isString() || !link.isString())
        return outcome;
    outcome.kind = ReplyOutcome::Advert;
    outcome.imageAddress = image.toString();
    outcome.linkUrl = link.toString();
    return outcome;
}

void AdvertFetcher::DownloadAdImage(const QString& address)
{
    const QString workDir = AppPaths::WorkDir();
    if (workDir.isEmpty()) {
        // Without the work folder the path cannot be formed: it would be relative to wherever the
        // program runs.
        Debug(kDownloadException);
        onImageReady(QString());
        return;
    }
    const QString name = UrlFileName(address);
    if (!IsPlainFileName(name)) {
        // Such a name cannot become a file in the work folder: the download is not tried and
        // ends as a failed download does.
        Debug(kDownloadError);
        onImageReady(QString());
        return;
    }
    const QString path = workDir + name;
    if (QFileInfo(path).isFile()) {
        Debug(kAlreadyThere);
        onImageReady(path);
        return;
    }

    // Written under a temporary name and renamed when complete, so an interrupted download never
    // leaves a partial file under the name a later run would take as finished.
    m_imageFile = std::make_unique<QSaveFile>(path);
    m_imageWriteFailed = false;
    if (!m_imageFile->open(QIODevice::WriteOnly)) {
        m_imageFile.reset();
        Debug(kDownloadError);
        onImageReady(QString());
        return;
    }
    m_imagePath = path;
    m_imageBytes = 0;

    QNetworkRequest request{QUrl(address)};
    request.setHeader(QNetworkRequest::UserAgentHeader, userAgent());
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setTransferTimeout(m_timeoutMs);
    m_imageReply = m_network->get(request);
    connect(m_imageReply, &QNetworkReply::readyRead, this, &AdvertFetcher::onImageReadyRead);
    connect(m_imageReply, &QNetworkReply::finished, this, &AdvertFetcher::onImageReply);
}

void AdvertFetcher::onImageReadyRead()
{
    const QByteArray chunk = m_imageReply->readAll();
    if (m_imageWriteFailed || !m_imageFile)
        return;
    m_imageBytes += chunk.size();
    // Past the limit the download is given up: the temporary file goes, nothing takes the name.
    if (m_imageBytes > MaxImageBytes() || m_imageFile->write(chunk) != chunk.size()) {
        m_imageWriteFailed = true;
        m_imageReply->abort();
    }
}

void AdvertFetcher::onImageReply()
{
    QNetworkReply* reply = m_imageReply;
    m_imageReply = nullptr;
    reply->deleteLater();

    bool ok = reply->error() == QNetworkReply::NoError && !m_imageWriteFailed;
    if (ok) {
        const QByteArray rest = reply->readAll();
        m_imageBytes += rest.size();
        ok = m_imageBytes <= MaxImageBytes() && m_imageFile->write(rest) == rest.size() &&
             m_imageFile->commit();
    }
    // An uncommitted QSaveFile removes its temporary file.
    m_imageFile.reset();
    if (!ok) {
        Debug(kDownloadError);
        onImageReady(QString());
        return;
    }
    onImageReady(m_imagePath);
}

void AdvertFetcher::onImageReady(const QString& localPath)
{
    if (!localPath.isEmpty()) {
        AdLinkUrl = m_adUrl;
        AdImageFile = localPath;
        if (m_mainWindow)
            QCoreApplication::postEvent(m_mainWindow, new QEvent(WM_SHOWAD));
    }
    finish();
}

void AdvertFetcher::finish()
{
    m_running = false;
    emit finished();
}

#include "ui/AdBanner.h"

#include "core/TextRules.h"

#include <QBuffer>
#include <QDesktopServices>
#include <QFile>
#include <QImageReader>
#include <QMouseEvent>
#include <QMovie>
#include <QPainter>

// The resources live in a static library: they must be registered by hand.
namespace
{

AdBanner::UrlOpener& urlOpener()
{
    static AdBanner::UrlOpener opener;
    return opener;
}

// Every frame must decode as GIF; the bytes decide, not a file name.
bool isDecodableGif(const QByteArray& bytes)
{
    QBuffer buffer;
    buffer.setData(bytes);
    if (!buffer.open(QIODevice::ReadOnly))
        return false;
    QImageReader reader(&buffer, "gif");
    reader.setAutoDetectImageFormat(false);
    if (!reader.canRead())
        return false;
    const int count = reader.imageCount();
    if (count <= 0)
        return false;
    for (int i = 0; i < count; ++i) {
        if (reader.read().isNull())
            return false;
    }
    return true;
}

} // namespace

AdBanner::AdBanner(QWidget* parent) : QWidget(parent)
{
    setCursor(Qt::PointingHandCursor);
}

AdBanner::~AdBanner()
{
    // The movie reads from the buffer: stop it first.
    m_movie.reset();
}

QString AdBanner::HomeUrl()
{
    const QString fromEnvironment = qEnvironmentVariable("ZELVANE_HOME_URL");
    return fromEnvironment.isEmpty() ? QStringLiteral(ZELVANE_DEFAULT_HOME_URL) : fromEnvironment;
}

void AdBanner::SetUrlOpenerForTesting(UrlOpener opener)
{
    urlOpener() = std::move(opener);
}

void AdBanner::ShowBuiltIn()
{
    QFile resource(QStringLiteral(":/banner.gif"));
    // Our own picture, known to decode: decoding every frame first would only slow the start.
    if (resource.open(QIODevice::ReadOnly))
        ShowGifBytes(resource.readAll(), false);
    SetLink(HomeUrl());
}

bool AdBanner::ShowGifFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    return ShowGifBytes(file.readAll());
}

bool AdBanner::ShowGifBytes(const QByteArray& bytes, bool checkEveryFrame)
{
    if (checkEveryFrame && !isDecodableGif(bytes))
        return false;
    auto buffer = std::make_unique<QBuffer>();
    buffer->setData(bytes);
    if (!buffer->open(QIODevice::ReadOnly))
        return false;
    auto movie = std::make_unique<QMovie>(buffer.get(), QByteArray("gif"));
    if (!movie->isValid())
        return false;
    connect(movie.get(), &QMovie::frameChanged, this, [this] { update(); });

    m_movie.reset();
    m_buffer = std::move(buffer);
    m_movie = std::move(movie);
    m_movie->start();
    update();
    return true;
}

void AdBanner::imgADClick()
{
    if (TextRules::IsBlank(m_link))
        return;
    // Only web addresses are handed to the system: a link from the advert service must not be
    // able to open local files or start other handlers.
    const QUrl url(m_link, QUrl::TolerantMode);
    const QString scheme = url.scheme();
    if (!url.isValid() || url.host().isEmpty() ||
        (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
        return;
    if (urlOpener())
        urlOpener()(url);
    else
        QDesktopServices::openUrl(url);
}

void AdBanner::paintEvent(QPaintEvent*)
{
    if (!m_movie)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawPixmap(rect(), m_movie->currentPixmap());
}

void AdBanner::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    m_pressed = true;
    event->accept();
}

void AdBanner::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    // A click is a press and a release of the left button, both on the banner.
    const bool click = m_pressed && rect().contains(event->position().toPoint());
    m_pressed = false;
    event->accept();
    if (click)
        imgADClick();
}

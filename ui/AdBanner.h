// imgAD: the banner at the top of the main window. Shows an animated GIF stretched to its own
// size, shows the hand cursor, holds the banner link and opens it when clicked.
#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>
#include <QWidget>
#include <functional>
#include <memory>

class QBuffer;
class QMovie;

class AdBanner : public QWidget
{
    Q_OBJECT
public:
    explicit AdBanner(QWidget* parent = nullptr);
    ~AdBanner() override;

    // The built-in animated banner, linked to the home page.
    void ShowBuiltIn();
    // Shows the file as an animated GIF, whatever its name says. On any error (missing, not a
    // GIF, cannot be decoded) the picture stays as it was and false is returned.
    bool ShowGifFile(const QString& path);

    // The banner link: opened by a click; never shown.
    void SetLink(const QString& link) { m_link = link; }
    QString Link() const { return m_link; }

    // The click handler: opens a non-blank link when it is an http or https address.
    void imgADClick();

    // ZELVANE_HOME_URL when set, else the address built into the program.
    static QString HomeUrl();

    // Opens a link with the system's default handler; tests replace it. An empty function
    // restores the default.
    using UrlOpener = std::function<bool(const QUrl&)>;
    static void SetUrlOpenerForTesting(UrlOpener opener);

    // The animation shown now (null before a picture was set).
    QMovie* movie() const { return m_movie.get(); }

    QSize sizeHint() const override { return QSize(484, 80); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    // checkEveryFrame: decode every frame before accepting the picture (pictures from outside).
    bool ShowGifBytes(const QByteArray& bytes, bool checkEveryFrame = true);

    // The movie reads from the buffer, so the buffer is declared first and outlives it.
    std::unique_ptr<QBuffer> m_buffer;
    std::unique_ptr<QMovie> m_movie;
    QString m_link;
    bool m_pressed = false;
};

// FetchAdvert: asks the advert service once, downloads the advert image into the work folder
// and hands it to the main window (AdImageFile, AdLinkUrl, then a posted WM_SHOWAD).
//
// Everything runs on the GUI thread's event loop: start() only sends the request and returns,
// so start-up never waits for the network. Every failure is silent apart from the few debug lines
// kept for diagnosis.
#pragma once

#include <QJsonValue>
#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <memory>
#include <string>

class QNetworkAccessManager;
class QNetworkReply;
class QSaveFile;

class AdvertFetcher : public QObject
{
    Q_OBJECT
public:
    // mainWindow receives WM_SHOWAD when an advert is ready; it may be null (nothing is posted).
    explicit AdvertFetcher(QObject* mainWindow, QObject* parent = nullptr);
    ~AdvertFetcher() override;

    // Sends the one request of this object and returns at once; later calls do nothing.
    void start();
    // True from start() until finished() has been emitted.
    bool isRunning() const { return m_running; }

    // Inactivity limit of the request and of the download, in milliseconds (30000 by default):
    // a connection that transfers nothing for this long is given up.
    void setTimeoutMs(int ms) { m_timeoutMs = ms; }
    int timeoutMs() const { return m_timeoutMs; }

    // ZELVANE_AD_URL when set, else the address built into the program.
    static QString AdvertUrl();
    // The largest advert reply read and the largest image kept, in bytes: the environment
    // variables ZELVANE_AD_MAX_REPLY_BYTES and ZELVANE_AD_MAX_IMAGE_BYTES when set to a positive
    // number, else the values built in (1 MiB and 16 MiB). A transfer that grows past its limit
    // is given up.
    static qint64 MaxReplyBytes();
    static qint64 MaxImageBytes();

    // The last part of an address: parts are separated by "/" and by runs of characters with
    // codes 1 to 32 (a run beside a "/" belongs to it; runs at either end are dropped); a part
    // that starts with a double quote runs to the closing quote, with "" standing for one quote.
    static QString UrlFileName(const QString& address);

    // The file name is used only when it names a plain file inside the work folder (on Windows,
    // also one without the characters Windows refuses in names).
    static bool IsPlainFileName(const QString& name);

    // What the body of a complete advert reply asks for. Kept apart from the network so that any
    // bytes can be put through it.
    struct ReplyOutcome {
        enum Kind {
            NoAdvert,    // not a JSON object, no usable Code, or no image or link text: silent
            CodeNotZero, // the service said no: the Code debug line, then nothing
            Advert,      // Code 0 with both texts: fetch imageAddress, link to linkUrl
        };
        Kind kind = NoAdvert;
        QString imageAddress;
        QString linkUrl;
    };
    // Members are read at their first occurrence; Code is a whole number or a text holding one.
    static ReplyOutcome ParseReply(const QByteArray& body);

    // Replaces where the debug lines go (tests); an empty function restores the debug output.
    using DebugSink = std::function<void(const std::string& utf8line)>;
    static void SetDebugSinkForTesting(DebugSink sink);

signals:
    // Emitted once, after the advert was handed over or the attempt ended.
    void finished();

private:
    void onAdvertReadyRead();
    void onAdvertReply();
    // Fetches the image into the work folder, unless a file of its name is there already; ends
    // in onImageReady with the local path, or with an empty text when there is none.
    void DownloadAdImage(const QString& address);
    void onImageReadyRead();
    void onImageReply();
    void onImageReady(const QString& localPath);
    void finish();

    static void Debug(const char* utf8line);

    QPointer<QObject> m_mainWindow;
    QNetworkAccessManager* m_network;
    QNetworkReply* m_advertReply = nullptr;
    QNetworkReply* m_imageReply = nullptr;
    std::unique_ptr<QSaveFile> m_imageFile;
    bool m_imageWriteFailed = false;
    qint64 m_imageBytes = 0;
    bool m_replyTooLarge = false;
    QString m_imagePath;
    QString m_adUrl;
    int m_timeoutMs = 30000;
    bool m_started = false;
    bool m_running = false;
};

// Advert handed to the main window with WM_SHOWAD.
extern QString AdImageFile;
extern QString AdLinkUrl;

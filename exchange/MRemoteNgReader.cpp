#include "exchange/MRemoteNgReader.h"

#include "core/AppError.h"
#include "core/TextRules.h"
#include "exchange/ImportText.h"
#include "exchange/MRemoteNgCipher.h"
#include "exchange/XmlNode.h"

#include <QHash>
#include <QStringList>
#include <QThread>
#include <QXmlStreamReader>

#include <algorithm>
#include <atomic>
#include <functional>
#include <thread>
#include <vector>

namespace
{

const QString kMasterPasswordNotice = QStringLiteral("mRemoteNG 文件设置了主密码，其中的密码没有导入。");
const QString kPasswordNotice =
    QStringLiteral("mRemoteNG 文件里有的密码无法解密，相关计算机导入后没有密码。");
const QString kNoKey = QStringLiteral("整个文件由 mRemoteNG 主密码加密，没有输入正确的主密码，未导入");

// What the root's Protected value opens to under the list's key: the default key, or a master
// password the owner set.
const QString kUnprotected = QStringLiteral("ThisIsNotProtected");
const QString kProtected = QStringLiteral("ThisIsProtected");

// The settings a connection may take from its folder.
const char* const kInheritable[] = {"Username",
                                    "Domain",
                                    "Password",
                                    "Port",
                                    "Resolution",
                                    "RedirectDiskDrives",
                                    "RDGatewayUsageMethod",
                                    "RDGatewayHostname"};

using Values = QHash<QString, QString>;

// A connection found, or a folder's account, its password still encrypted.
struct Pending {
    ImportEntry entry;
    bool isFolder = false; // entry.groups and entry.account are the folder's
    QString encrypted;
    QString clear;
    bool opened = false;
};

class Walker
{
public:
    Walker(const QString& path, ImportBatch* batch) : m_path(path), m_batch(batch) {}

    // The connections found, in the order of the file, with their passwords still encrypted.
    QVector<Pending>& Found() { return m_found; }

    void Walk(const XmlNode& node, const QStringList& folders, const Values& inherited)
    {
        for (const XmlNode& child : node.children) {
            if (child.name != QLatin1String("Node"))
                continue;
            const Values values = effective(child, inherited);
            if (child.Attribute(QStringLiteral("Type")) == QLatin1String("Container")) {
                QStringList path = folders;
                path.append(ImportText::GroupName(child.Attribute(QStringLiteral("Name"))));
                folder(child, path, values);
                Walk(child, path, values);
            } else {
                connection(child, folders, values);
            }
        }
    }

private:
    static Values effective(const XmlNode& node, const Values& inherited)
    {
        Values values;
        for (const char* key : kInheritable) {
            const QString name = QLatin1String(key);
            const bool inherits = ImportText::IsTrue(node.Attribute(QStringLiteral("Inherit") + name));
            values.insert(name, inherits ? inherited.value(name) : node.Attribute(name));
        }
        return values;
    }

    // A folder that names a user of its own (not taken from its parent) keeps an account for the
    // connections inside it.
    void folder(const XmlNode& node, const QStringList& path, const Values& values)
    {
        if (ImportText::IsTrue(node.Attribute(QStringLiteral("InheritUsername"))))
            return;
        Pending found;
        found.isFolder = true;
        found.entry.groups = path;
        found.entry.account = ImportText::Account(values.value(QStringLiteral("Domain")),
                                                  values.value(QStringLiteral("Username")));
        if (TextRules::IsBlank(found.entry.account))
            return;
        found.encrypted = values.value(QStringLiteral("Password"));
        m_found.append(found);
    }

    void connection(const XmlNode& node, const QStringList& folders, const Values& values)
    {
        if (node.Attribute(QStringLiteral("Protocol")).compare(QLatin1String("RDP"), Qt::CaseInsensitive) !=
            0) {
            ++m_batch->otherProtocols;
            return;
        }
        ImportEntry e;
        e.sourceFile = ImportText::SourcePath(m_path);
        e.sourceKind = ImportSource::MRemoteNg;
        e.location = node.Where();
        const QString host = node.Attribute(QStringLiteral("Hostname")).trimmed();
        if (host.isEmpty()) {
            ++m_batch->withoutAddress;
            return;
        }
        QString problem;
        int port = 0;
        if (!ImportText::SplitHostPort(host, &e.address, &port, &problem)) {
            m_batch->Skip(m_path, e.location, problem);
            return;
        }
        const QString portText = values.value(QStringLiteral("Port")).trimmed();
        if (!portText.isEmpty() && !ImportText::ParsePort(portText, &port)) {
            m_batch->Skip(m_path, e.location, QStringLiteral("端口“%1”无效").arg(portText));
            return;
        }
        e.port = port == 0 ? 3389 : port;
        e.name = node.Attribute(QStringLiteral("Name"));
        e.account = ImportText::Account(values.value(QStringLiteral("Domain")),
                                        values.value(QStringLiteral("Username")));

        // "Fullscreen", "Res1280x800", or a size that follows the window (FitToWindow, SmartSize).
        const QString resolution = values.value(QStringLiteral("Resolution"));
        if (resolution.compare(QLatin1String("Fullscreen"), Qt::CaseInsensitive) == 0) {
            e.screen = ImportEntry::Screen::FullScreen;
        } else if (resolution.startsWith(QLatin1String("Res"))) {
            const QStringList size = resolution.mid(3).split(QLatin1Char('x'));
            if (size.size() == 2 && size.at(0).toInt() > 0 && size.at(1).toInt() > 0) {
                e.screen = ImportEntry::Screen::Window;
                e.width = size.at(0).toInt();
                e.height = size.at(1).toInt();
            }
        }
        // "true"/"false" in older lists; None, Local, All or Custom in newer ones.
        const QString drives = values.value(QStringLiteral("RedirectDiskDrives")).trimmed().toLower();
        e.mapDrives =
            !drives.isEmpty() && drives != QLatin1String("false") && drives != QLatin1String("none");

        // Never, Always, Detect; "0" to "2" in some older lists.
        const QString gatewayUse = values.value(QStringLiteral("RDGatewayUsageMethod")).trimmed();
        if (!values.value(QStringLiteral("RDGatewayHostname")).trimmed().isEmpty() && !gatewayUse.isEmpty() &&
            gatewayUse.compare(QLatin1String("Never"), Qt::CaseInsensitive) != 0 &&
            gatewayUse != QLatin1String("0"))
            e.droppedSettings.append(ImportText::GatewaySetting());

        e.note = node.Attribute(QStringLiteral("Descr")).trimmed();
        e.groups = folders;
        Pending found;
        found.entry = e;
        found.encrypted = values.value(QStringLiteral("Password"));
        m_found.append(found);
    }

    QString m_path;
    ImportBatch* m_batch;
    QVector<Pending> m_found;
};

// Overwrites a key typed by the user before its memory is given back.
void wipe(QString* key)
{
    key->fill(QChar(0));
    key->clear();
}

// The key that `opens` accepts: the default key, else what the user gives, asked again after a
// wrong one. Empty when no key opens it (the user gave none, or nobody can be asked).
QString findKey(const QString& path, ImportHooks* hooks, const std::function<bool(const QString&)>& opens)
{
    if (opens(MRemoteNgCipher::DefaultPassword()))
        return MRemoteNgCipher::DefaultPassword();
    bool wrongBefore = false;
    QString key;
    while (hooks != nullptr && hooks->AskKey(ImportText::SourcePath(path), wrongBefore, &key)) {
        if (!key.isEmpty() && opens(key))
            return key;
        wipe(&key);
        wrongBefore = true;
    }
    wipe(&key);
    return QString();
}

// Whether the text is one base64 block, as older versions write a list encrypted whole.
bool isBase64Text(const QByteArray& bytes)
{
    QByteArray text = bytes.startsWith("\xEF\xBB\xBF") ? bytes.mid(3) : bytes;
    text = text.trimmed();
    if (text.size() < 44) // two blocks at least
        return false;
    for (const char c : text) {
        const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                        c == '+' || c == '/' || c == '=' || c == '\r' || c == '\n';
        if (!ok)
            return false;
    }
    return true;
}

// Opens every password with the key, on as many threads as the machine has cores: under
// thousands of key-derivation rounds a big list takes a minute on one.
void openPasswords(QVector<Pending>* found, const MRemoteNgCipher& cipher, const QString& key,
                   ImportHooks* hooks)
{
    Pending* items = found->data();
    const int count = int(found->size());
    std::atomic<int> next{0};
    std::atomic<int> done{0};
    std::atomic<bool> stop{false};
    auto work = [&](bool reports) {
        for (;;) {
            if (stop.load())
                return;
            const int i = next++;
            if (i >= count)
                return;
            Pending& p = items[i];
            if (!p.encrypted.isEmpty())
                p.opened = cipher.Decrypt(p.encrypted, key, &p.clear) && !p.clear.isEmpty();
            const int finished = ++done;
            if (reports && hooks != nullptr && !hooks->Entries(finished, count))
                stop = true;
        }
    };
    int threads = std::max(1, QThread::idealThreadCount());
    // A handful of passwords is not worth a thread.
    if (count < 16)
        threads = 1;
    std::vector<std::thread> helpers;
    for (int t = 1; t < threads; ++t)
        helpers.emplace_back(work, false);
    work(true);
    for (std::thread& helper : helpers)
        helper.join();
    if (hooks != nullptr && !stop.load())
        hooks->Entries(done.load(), count);
}

} // namespace

bool MRemoteNgReader::IsConnectionList(const QByteArray& bytes)
{
    QXmlStreamReader reader(bytes);
    while (!reader.atEnd()) {
        if (reader.readNext() == QXmlStreamReader::StartElement)
            return reader.name() == QLatin1String("Connections");
    }
    return false;
}

bool MRemoteNgReader::LooksLikeList(const QByteArray& bytes)
{
    return IsConnectionList(bytes) || isBase64Text(bytes);
}

ImportBatch MRemoteNgReader::Read(const QString& path, ImportHooks* hooks)
{
    return Parse(ImportText::ReadFile(path), path, hooks);
}

ImportBatch MRemoteNgReader::Parse(const QByteArray& fileBytes, const QString& path, ImportHooks* hooks)
{
    QByteArray bytes = fileBytes;
    // The list's key, once a whole-file encryption showed which it is.
    QString key;
    if (isBase64Text(bytes)) {
        // Older versions encrypt the whole document in the older mode.
        const MRemoteNgCipher legacy(MRemoteNgCipher::Mode::LegacyCbc, 0);
        const QString text = QString::fromLatin1(bytes.startsWith("\xEF\xBB\xBF") ? bytes.mid(3) : bytes);
        QString document;
        key = findKey(path, hooks, [&](const QString& candidate) {
            return legacy.Decrypt(text, candidate, &document) &&
                   MRemoteNgReader::IsConnectionList(document.toUtf8());
        });
        if (key.isEmpty())
            throw AppError(ImportText::FileError(path, QString(), kNoKey));
        bytes = document.toUtf8();
        wipe(&document);
    }

    XmlNode root = XmlNode::Parse(bytes, path);
    if (root.name != QLatin1String("Connections"))
        throw AppError(ImportText::FileError(
            path, root.Where(), QStringLiteral("不是 mRemoteNG 连接文件（根元素应为 <Connections>）")));
    const MRemoteNgCipher cipher = MRemoteNgCipher::ForRoot(
        root.Attribute(QStringLiteral("EncryptionEngine")), root.Attribute(QStringLiteral("BlockCipherMode")),
        root.Attribute(QStringLiteral("KdfIterations")));
    const QString unsupported = QStringLiteral("mRemoteNG 文件使用的加密方式（%1/%2，%3 轮）无法解密")
                                    .arg(root.Attribute(QStringLiteral("EncryptionEngine")),
                                         root.Attribute(QStringLiteral("BlockCipherMode")),
                                         root.Attribute(QStringLiteral("KdfIterations")));

    if (ImportText::IsTrue(root.Attribute(QStringLiteral("FullFileEncryption"))) && !root.text.isEmpty()) {
        // Newer versions keep the root element and encrypt what is inside it as one value.
        if (cipher.mode() == MRemoteNgCipher::Mode::Unsupported)
            throw AppError(ImportText::FileError(path, QString(), unsupported));
        QString inner;
        key = findKey(path, hooks,
                      [&](const QString& candidate) { return cipher.Decrypt(root.text, candidate, &inner); });
        if (key.isEmpty())
            throw AppError(ImportText::FileError(path, QString(), kNoKey));
        const QByteArray innerBytes = inner.trimmed().toUtf8();
        wipe(&inner);
        // The connections as elements under a root, or a whole document.
        const XmlNode content = innerBytes.startsWith("<?xml") || IsConnectionList(innerBytes)
                                    ? XmlNode::Parse(innerBytes, path)
                                    : XmlNode::Parse("<Connections xmlns:mrng=\"http://mremoteng.org\">" +
                                                         innerBytes + "</Connections>",
                                                     path);
        root.children = content.children;
    }

    // The root's Protected value says which key the passwords are under.
    QString lockedNotice;
    const QString marker = root.Attribute(QStringLiteral("Protected"));
    if (cipher.mode() == MRemoteNgCipher::Mode::Unsupported) {
        lockedNotice = unsupported + QStringLiteral("，其中的密码没有导入。");
    } else if (!marker.isEmpty()) {
        auto opens = [&](const QString& candidate) {
            QString clear;
            return cipher.Decrypt(marker, candidate, &clear) &&
                   (clear == kUnprotected || clear == kProtected);
        };
        if (key.isEmpty() || !opens(key)) {
            wipe(&key);
            key = findKey(path, hooks, opens);
        }
        if (key.isEmpty())
            lockedNotice = kMasterPasswordNotice;
    } else if (key.isEmpty()) {
        key = MRemoteNgCipher::DefaultPassword();
    }

    ImportBatch batch;
    batch.files.append(ImportText::SourcePath(path));
    Walker walker(path, &batch);
    walker.Walk(root, QStringList(), Values());
    QVector<Pending>& found = walker.Found();
    if (lockedNotice.isEmpty())
        openPasswords(&found, cipher, key, hooks);
    wipe(&key);
    for (Pending& p : found) {
        if (!p.encrypted.isEmpty()) {
            p.entry.password = p.opened ? p.clear : QString();
            p.entry.passwordWithheld = !p.opened;
            if (!p.opened)
                batch.AddNotice(lockedNotice.isEmpty() ? kPasswordNotice : lockedNotice);
        }
        if (p.isFolder)
            batch.AddGroupAccount(ImportBatch::GroupAccount{p.entry.groups, p.entry.account, p.entry.password,
                                                            p.entry.passwordWithheld});
        else
            batch.AddEntry(p.entry, path, p.entry.location);
        wipe(&p.clear);
    }
    return batch;
}

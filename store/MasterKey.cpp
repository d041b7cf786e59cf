#include "store/MasterKey.h"

#include "core/AppError.h"

#include <QFile>
#include <sodium.h>

#include <cstring>
#include <stdexcept>

namespace
{
// Seven bytes of mark, then the format number: a random salt begins so once in 2^56.
const unsigned char kMark[7] = {'Z', 'L', 'V', 'M', 'P', 'W', 0};
constexpr unsigned char kFormat = 1;

void ensureSodium()
{
    static const bool ready = sodium_init() >= 0;
    if (!ready)
        throw AppError(QStringLiteral("The cryptography library could not start"));
}

// Bytes that are wiped when they go: the password's UTF-8 and the key's text.
class LockedBuffer
{
public:
    explicit LockedBuffer(size_t size) : m_size(size)
    {
        m_data = static_cast<unsigned char*>(sodium_malloc(size ? size : 1));
        if (!m_data)
            throw std::bad_alloc();
    }
    ~LockedBuffer() { sodium_free(m_data); } // wipes before it frees
    LockedBuffer(const LockedBuffer&) = delete;
    LockedBuffer& operator=(const LockedBuffer&) = delete;
    unsigned char* data() { return m_data; }
    size_t size() const { return m_size; }

private:
    unsigned char* m_data;
    size_t m_size;
};

} // namespace

MasterKey::MasterKey()
{
    ensureSodium();
    m_key = static_cast<unsigned char*>(sodium_malloc(KeyBytes));
    if (!m_key)
        throw std::bad_alloc();
}

MasterKey::~MasterKey()
{
    sodium_free(m_key);
}

bool MasterKey::Costs(int format, unsigned long long* operations, size_t* memoryBytes)
{
    if (format != 1)
        return false;
    // A third to half a second on a two-core machine of 2026; 128 MiB makes each guess cost that
    // much memory as well. Fixed per format: a file says which it was written with.
    *operations = 4;
    *memoryBytes = size_t(128) << 20;
    return true;
}

void MasterKey::Derive(const QString& password, const QByteArray& salt)
{
    Clear();
    unsigned long long operations = 0;
    size_t memory = 0;
    if (!HasMark(salt) || salt.size() != SaltBytes ||
        !Costs(static_cast<unsigned char>(salt.at(sizeof kMark)), &operations, &memory))
        throw AppError(QStringLiteral("The data file was written by a newer version of the program"));
    // The same password typed on another system may arrive in another normal form.
    const QString normal = password.normalized(QString::NormalizationForm_C);
    QByteArray utf8 = normal.toUtf8();
    const int failed = crypto_pwhash(m_key, KeyBytes, utf8.constData(), size_t(utf8.size()),
                                     reinterpret_cast<const unsigned char*>(salt.constData()), operations,
                                     memory, crypto_pwhash_ALG_ARGON2ID13);
    sodium_memzero(utf8.data(), size_t(utf8.size()));
    if (failed != 0)
        throw AppError(QStringLiteral("Not enough memory to derive the key of the master password"));
    m_salt = salt;
    m_set = true;
}

void MasterKey::TakeFrom(MasterKey& other)
{
    if (&other == this)
        return;
    std::memcpy(m_key, other.m_key, KeyBytes);
    m_salt = other.m_salt;
    m_set = other.m_set;
    other.Clear();
}

void MasterKey::Clear()
{
    sodium_memzero(m_key, KeyBytes);
    m_salt.clear();
    m_set = false;
}

bool MasterKey::SameKey(const MasterKey& other) const
{
    return m_set && other.m_set && sodium_memcmp(m_key, other.m_key, KeyBytes) == 0;
}

void MasterKey::WithKeyText(const std::function<void(const char* text, int size)>& use) const
{
    if (!m_set)
        throw AppError(QStringLiteral("The list is locked"));
    // x' + 64 + 32 hex digits + ' and the terminating zero.
    const size_t size = 2 + 2 * (KeyBytes + SaltBytes) + 1;
    LockedBuffer text(size + 1);
    char* out = reinterpret_cast<char*>(text.data());
    out[0] = 'x';
    out[1] = '\'';
    sodium_bin2hex(out + 2, 2 * KeyBytes + 1, m_key, KeyBytes);
    sodium_bin2hex(out + 2 + 2 * KeyBytes, 2 * SaltBytes + 1,
                   reinterpret_cast<const unsigned char*>(m_salt.constData()), SaltBytes);
    out[size - 1] = '\'';
    out[size] = '\0';
    use(out, static_cast<int>(size));
}

QByteArray MasterKey::NewSalt()
{
    ensureSodium();
    QByteArray salt(SaltBytes, '\0');
    std::memcpy(salt.data(), kMark, sizeof kMark);
    salt[int(sizeof kMark)] = static_cast<char>(kFormat);
    randombytes_buf(salt.data() + sizeof kMark + 1, SaltBytes - sizeof kMark - 1);
    return salt;
}

bool MasterKey::HasMark(const QByteArray& fileHead)
{
    return fileHead.size() >= int(sizeof kMark) + 1 &&
           std::memcmp(fileHead.constData(), kMark, sizeof kMark) == 0;
}

QByteArray MasterKey::ReadFileHead(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray head = file.read(SaltBytes);
    return head.size() == SaltBytes ? head : QByteArray();
}

// The key of a list kept under a master password: an Argon2id derivation of the password, held in
// locked memory while the list is open and wiped when it is locked. The database file carries all
// that the derivation needs before any key: its SQLCipher salt begins with a mark and a format
// number (which fixes the derivation's costs) and is the derivation's salt as well.
#pragma once

#include <QByteArray>
#include <QString>
#include <functional>

class MasterKey
{
public:
    static constexpr int KeyBytes = 32;
    static constexpr int SaltBytes = 16;

    MasterKey();
    ~MasterKey();
    MasterKey(const MasterKey&) = delete;
    MasterKey& operator=(const MasterKey&) = delete;

    // Derives the key of password for salt (a file salt: Mark() and a known format number).
    // Throws AppError when the salt is not one of ours or memory runs out.
    void Derive(const QString& password, const QByteArray& salt);
    // Takes the other's key and salt; the other is left empty.
    void TakeFrom(MasterKey& other);
    // Wipes the key.
    void Clear();
    bool IsSet() const { return m_set; }
    const QByteArray& Salt() const { return m_salt; }
    // Whether both hold the same key (compared in constant time).
    bool SameKey(const MasterKey& other) const;

    // Calls use with SQLCipher's raw-key text, x'<key><salt>' in hex: given as the key, it keys
    // the file without SQLCipher's own derivation and, for a new file, sets that salt. The text
    // lives in locked memory for the call only.
    void WithKeyText(const std::function<void(const char* text, int size)>& use) const;

    // A new file salt: the mark, the current format number and 8 random bytes.
    static QByteArray NewSalt();
    // Whether the first bytes of a database file carry the mark (a file under a master password).
    static bool HasMark(const QByteArray& fileHead);
    // The first SaltBytes of the file; empty when it cannot be read or is shorter.
    static QByteArray ReadFileHead(const QString& path);

    // The derivation's costs for a format number; false for an unknown one.
    static bool Costs(int format, unsigned long long* operations, size_t* memoryBytes);

private:
    unsigned char* m_key; // KeyBytes in locked memory
    QByteArray m_salt;
    bool m_set = false;
};

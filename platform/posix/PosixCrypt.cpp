// Per-user data protection on Linux: AES-256-GCM under a random key kept in a file that only the
// user can read. Block layout:
//   "ZVP1" | nonce (12) | ciphertext of [description byte count (4, LE) | description | data] | tag (16)
// The magic is authenticated as additional data, so every byte of the block is checked.
#include "platform/Platform.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform
{

namespace
{

// The four magic bytes start every block and are also fed to GCM as additional data, so changing
// them fails both the prefix compare and the tag check.
constexpr char kMagic[4] = {'Z', 'V', 'P', '1'};
constexpr std::size_t kKeySize = 32;
constexpr std::size_t kNonceSize = 12;
constexpr std::size_t kTagSize = 16;
// 16 bytes: the 4 magic bytes plus the 12-byte nonce; the ciphertext starts at this offset.
constexpr std::size_t kHeaderSize = sizeof kMagic + kNonceSize;

using Key = std::array<unsigned char, kKeySize>;

// Wipes the key when it goes out of scope.
struct KeyHolder {
    Key key{};
    // Runs on every way out of protectData and unprotectData, including the early returns and the
    // catch blocks.
    ~KeyHolder() { OPENSSL_cleanse(key.data(), key.size()); }
};

// Makes one folder level with mode 0700; an existing path counts only when it is a directory, so a
// plain file of that name fails.
bool ensureFolder(const std::string& path)
{
    if (::mkdir(path.c_str(), 0700) == 0)
        return true;
    struct stat st {
    };
    // errno is tested before stat is called, because stat may overwrite it.
    return errno == EEXIST && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Yields base + "/darav/" with the trailing slash, making both levels as needed; "" when the base
// is unknown or either level cannot be made.
std::string keyFolder()
{
    const std::string base = appDataPath();
    if (base.empty())
        return std::string();
    if (!ensureFolder(base))
        return std::string();
    const std::string folder = base + "/darav";
    return ensureFolder(folder) ? folder + "/" : std::string();
}

bool readKey(const std::string& path, Key* key)
{
    // O_NOFOLLOW refuses a symbolic link at the key path; O_CLOEXEC keeps the descriptor out of
    // programs started later.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return false;
    struct stat st {
    };
    // Only a regular file of the effective user that is exactly 32 bytes long is read; a size of
    // 31 or 33 fails without reading.
    bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() &&
              static_cast<std::size_t>(st.st_size) == key->size();
    std::size_t got = 0;
    while (ok && got < key->size()) {
        const ssize_t n = ::read(fd, key->data() + got, key->size() - got);
        // A read cut short by a signal is retried; end of file or another error ends the loop with
        // failure, and partial reads add up in got.
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            ok = false;
        else
            got += static_cast<std::size_t>(n);
    }
    ::close(fd);
    return ok;
}

// Writes a new key to a private temporary file and links it into place, so that a second instance
// creating its key at the same moment never sees half a file: whoever links first wins and the
// other reads that key.
bool createKey(const std::string& folder, const std::string& path, Key* key)
{
    Key fresh{};
    if (RAND_bytes(fresh.data(), static_cast<int>(fresh.size())) != 1)
        return false;
    // The temporary file sits in the key folder itself, so the hard link below stays on one file
    // system.
    std::string tmp = folder + ".protect.key.XXXXXX";
    const int fd = ::mkstemp(tmp.data());
    if (fd < 0)
        return false;
    // Set explicitly so the file is 0600 whatever the umask.
    bool ok = ::fchmod(fd, 0600) == 0;
    std::size_t written = 0;
    while (ok && written < fresh.size()) {
        const ssize_t n = ::write(fd, fresh.data() + written, fresh.size() - written);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            ok = false;
        else
            written += static_cast<std::size_t>(n);
    }
    // fsync and close are called before ok is tested, so the descriptor is closed even after a
    // failed write, and the key is on disk before it gets its final name.
    ok = ::fsync(fd) == 0 && ok;
    ok = ::close(fd) == 0 && ok;
    // link, unlike rename, fails with EEXIST instead of replacing a key another instance already
    // put there.
    const bool linked = ok && ::link(tmp.c_str(), path.c_str()) == 0;
    // Saved before unlink, which may change errno.
    const int linkError = errno;
    ::unlink(tmp.c_str());
    if (linked) {
        *key = fresh;
        OPENSSL_cleanse(fresh.data(), fresh.size());
        return true;
    }
    OPENSSL_cleanse(fresh.data(), fresh.size());
    // Only a lost race (EEXIST) reads the winner's key; any other failure gives false.
    return ok && linkError == EEXIST && readKey(path, key);
}

bool userKey(Key* key)
{
    const std::string folder = keyFolder();
    if (folder.empty())
        return false;
    const std::string path = folder + "protect.key";
    if (readKey(path, key))
        return true;
    struct stat st {
    };
    // lstat also sees a dangling link or a file of the wrong size, which readKey refused.
    if (::lstat(path.c_str(), &st) == 0)
        return false; // present but unusable: never replace it, old blocks would be lost
    return createKey(folder, path, key);
}

// Little-endian: 0x00000106 becomes 06 01 00 00.
void putU32(std::vector<std::uint8_t>& out, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

} // namespace

std::optional<std::vector<std::uint8_t>> protectData(const std::vector<std::uint8_t>& data,
                                                     const std::u16string& description)
{
    try {
        KeyHolder holder;
        if (!userKey(&holder.key))
            return std::nullopt;

        std::vector<std::uint8_t> plain;
        plain.reserve(4 + description.size() * 2 + data.size());
        // The count is in bytes, two per UTF-16 unit, low byte first: a two-unit description
        // stores 4 and then four bytes.
        putU32(plain, static_cast<std::uint32_t>(description.size() * 2));
        for (char16_t c : description) {
            plain.push_back(static_cast<std::uint8_t>(c & 0xFF));
            plain.push_back(static_cast<std::uint8_t>(c >> 8));
        }
        plain.insert(plain.end(), data.begin(), data.end());

        // Exact size: 16 header bytes + plaintext + 16 tag bytes; an empty description with 10
        // data bytes gives 14 plaintext bytes and a 46-byte block.
        std::vector<std::uint8_t> block(kHeaderSize + plain.size() + kTagSize);
        std::memcpy(block.data(), kMagic, sizeof kMagic);
        unsigned char* nonce = block.data() + sizeof kMagic;
        // A fresh random nonce on each call, since GCM needs a nonce that never repeats under one
        // key.
        if (RAND_bytes(nonce, static_cast<int>(kNonceSize)) != 1) {
            OPENSSL_cleanse(plain.data(), plain.size());
            return std::nullopt;
        }

        bool ok = false;
        EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
        if (ctx != nullptr) {
            int len = 0;
            int finalLen = 0;
            // The chain stops at the first failing call. The nonce length is set before key and
            // nonce, and the update with a null output feeds the magic as additional data. GCM
            // writes no bytes at Final, so the tag lands right after the ciphertext.
            ok = EVP_EncryptInit_ex(ctx, EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
                 EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(kNonceSize), nullptr) ==
                     1 &&
                 EVP_EncryptInit_ex(ctx, nullptr, nullptr, holder.key.data(), nonce) == 1 &&
                 EVP_EncryptUpdate(ctx, nullptr, &len, reinterpret_cast<const unsigned char*>(kMagic),
                                   sizeof kMagic) == 1 &&
                 EVP_EncryptUpdate(ctx, block.data() + kHeaderSize, &len, plain.data(),
                                   static_cast<int>(plain.size())) == 1 &&
                 EVP_EncryptFinal_ex(ctx, block.data() + kHeaderSize + len, &finalLen) == 1 &&
                 EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_GET_TAG, static_cast<int>(kTagSize),
                                     block.data() + kHeaderSize + plain.size()) == 1;
            EVP_CIPHER_CTX_free(ctx);
        }
        // The plaintext copy is wiped whether encryption worked or not.
        OPENSSL_cleanse(plain.data(), plain.size());
        if (!ok)
            return std::nullopt;
        return block;
    } catch (...) {
        return std::nullopt;
    }
}

std::optional<std::vector<std::uint8_t>> unprotectData(const std::vector<std::uint8_t>& blob,
                                                       std::u16string* description)
{
    try {
        // At least 36 bytes: header, 4-byte count and tag, so plain[0..3] exist below. A foreign
        // prefix returns before the key file is touched.
        if (blob.size() < kHeaderSize + 4 + kTagSize || std::memcmp(blob.data(), kMagic, sizeof kMagic) != 0)
            return std::nullopt;
        KeyHolder holder;
        if (!userKey(&holder.key))
            return std::nullopt;

        const std::size_t cipherSize = blob.size() - kHeaderSize - kTagSize;
        std::vector<std::uint8_t> plain(cipherSize);
        std::array<unsigned char, kTagSize> tag{};
        std::memcpy(tag.data(), blob.data() + kHeaderSize + cipherSize, kTagSize);

        bool ok = false;
        EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
        if (ctx != nullptr) {
            int len = 0;
            int finalLen = 0;
            ok =
                EVP_DecryptInit_ex(ctx, EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
                EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(kNonceSize), nullptr) ==
                    1 &&
                EVP_DecryptInit_ex(ctx, nullptr, nullptr, holder.key.data(), blob.data() + sizeof kMagic) ==
                    1 &&
                EVP_DecryptUpdate(ctx, nullptr, &len, blob.data(), sizeof kMagic) == 1 &&
                EVP_DecryptUpdate(ctx, plain.data(), &len, blob.data() + kHeaderSize,
                                  static_cast<int>(cipherSize)) == 1 &&
                EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_TAG, static_cast<int>(kTagSize), tag.data()) == 1 &&
                EVP_DecryptFinal_ex(ctx, plain.data() + len, &finalLen) == 1;
            EVP_CIPHER_CTX_free(ctx);
        }
        if (!ok) {
            OPENSSL_cleanse(plain.data(), plain.size());
            return std::nullopt;
        }

        const std::uint32_t descBytes =
            static_cast<std::uint32_t>(plain[0]) | static_cast<std::uint32_t>(plain[1]) << 8 |
            static_cast<std::uint32_t>(plain[2]) << 16 | static_cast<std::uint32_t>(plain[3]) << 24;
        // plain has at least 4 bytes here, so the subtraction cannot wrap; an odd count cannot be
        // whole UTF-16 units. With 14 plaintext bytes and a count of 4, two units of description
        // and 6 data bytes remain.
        if (descBytes % 2 != 0 || descBytes > plain.size() - 4) {
            OPENSSL_cleanse(plain.data(), plain.size());
            return std::nullopt;
        }
        // The description is optional; a null pointer skips it.
        if (description != nullptr) {
            description->clear();
            for (std::size_t i = 0; i < descBytes; i += 2)
                description->push_back(static_cast<char16_t>(plain[4 + i] | plain[4 + i + 1] << 8));
        }
        std::vector<std::uint8_t> data(plain.begin() + 4 + descBytes, plain.end());
        OPENSSL_cleanse(plain.data(), plain.size());
        return data;
    } catch (...) {
        return std::nullopt;
    }
}

} // namespace platform

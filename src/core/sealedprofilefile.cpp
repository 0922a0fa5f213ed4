#include "core/sealedprofilefile.h"

#include <QtEndian>

#include <sodium.h>

namespace {

constexpr char kHeader[] = "PELVOR-PROFILES/2\n";
constexpr qsizetype kHeaderSize = sizeof(kHeader) - 1;

// What this program writes: libsodium's "moderate" work, about a second and
// 256 MiB per guess. A reader takes what the file names, but never more than
// that: the work is done before the password can be checked, so a crafted
// file naming more would make each open cost whatever it asks (16 passes
// over 1 GiB took 15 seconds).
constexpr quint64 kOpsLimit = crypto_pwhash_OPSLIMIT_MODERATE;
constexpr quint64 kMemLimit = crypto_pwhash_MEMLIMIT_MODERATE;
constexpr quint64 kMaxOpsLimit = kOpsLimit;
constexpr quint64 kMaxMemLimit = kMemLimit;

constexpr qsizetype kSaltSize = crypto_pwhash_SALTBYTES;
constexpr qsizetype kNonceSize = crypto_aead_xchacha20poly1305_ietf_NPUBBYTES;
constexpr qsizetype kKeySize = crypto_aead_xchacha20poly1305_ietf_KEYBYTES;
constexpr qsizetype kTagSize = crypto_aead_xchacha20poly1305_ietf_ABYTES;
// Algorithm, passes, memory, salt, nonce.
constexpr qsizetype kPrefixSize = 1 + 8 + 8 + kSaltSize + kNonceSize;

// A key drawn from a password, wiped when it goes.
class PasswordKey
{
public:
    PasswordKey(const QString& password, const unsigned char* salt, quint64 opsLimit, quint64 memLimit, int algorithm)
    {
        QByteArray secret = password.toUtf8();
        m_valid = crypto_pwhash(m_key, sizeof m_key, secret.constData(), quint64(secret.size()), salt, opsLimit,
                                size_t(memLimit), algorithm)
                  == 0;
        sodium_memzero(secret.data(), size_t(secret.size()));
    }
    ~PasswordKey() { sodium_memzero(m_key, sizeof m_key); }
    PasswordKey(const PasswordKey&) = delete;
    PasswordKey& operator=(const PasswordKey&) = delete;

    bool isValid() const { return m_valid; }
    const unsigned char* bytes() const { return m_key; }

private:
    unsigned char m_key[kKeySize];
    bool m_valid = false;
};

const unsigned char* bytesOf(const QByteArray& data, qsizetype offset = 0)
{
    return reinterpret_cast<const unsigned char*>(data.constData()) + offset;
}

// The header followed by the sealed prefix: what the tag covers besides the
// ciphertext.
QByteArray associatedData(const QByteArray& prefix)
{
    return QByteArray(kHeader, kHeaderSize) + prefix;
}

} // namespace

bool SealedProfileFile::isSealed(const QByteArray& bytes)
{
    return bytes.startsWith(QByteArray::fromRawData(kHeader, kHeaderSize));
}

QByteArray SealedProfileFile::seal(const QByteArray& plain, const QString& password)
{
    if (sodium_init() < 0)
        return {};

    QByteArray prefix(kPrefixSize, Qt::Uninitialized);
    auto* p = reinterpret_cast<unsigned char*>(prefix.data());
    p[0] = static_cast<unsigned char>(crypto_pwhash_ALG_ARGON2ID13);
    qToBigEndian<quint64>(kOpsLimit, p + 1);
    qToBigEndian<quint64>(kMemLimit, p + 9);
    unsigned char* salt = p + 17;
    unsigned char* nonce = salt + kSaltSize;
    randombytes_buf(salt, size_t(kSaltSize));
    randombytes_buf(nonce, size_t(kNonceSize));

    const PasswordKey key(password, salt, kOpsLimit, kMemLimit, crypto_pwhash_ALG_ARGON2ID13);
    if (!key.isValid())
        return {};

    const QByteArray ad = associatedData(prefix);
    QByteArray sealed(plain.size() + kTagSize, Qt::Uninitialized);
    unsigned long long sealedSize = 0;
    crypto_aead_xchacha20poly1305_ietf_encrypt(reinterpret_cast<unsigned char*>(sealed.data()), &sealedSize,
                                               bytesOf(plain), quint64(plain.size()), bytesOf(ad),
                                               quint64(ad.size()), nullptr, nonce, key.bytes());
    sealed.truncate(qsizetype(sealedSize));
    return QByteArray(kHeader, kHeaderSize) + (prefix + sealed).toBase64() + '\n';
}

std::optional<QByteArray> SealedProfileFile::open(const QByteArray& file, const QString& password)
{
    if (!isSealed(file) || sodium_init() < 0)
        return std::nullopt;

    // Line breaks and blanks in the Base64 (a file wrapped by a mail
    // program) do no harm; any other stray byte makes the file damaged.
    QByteArray text = file.mid(kHeaderSize);
    text.removeIf([](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; });
    const auto decoded = QByteArray::fromBase64Encoding(text, QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || decoded.decoded.size() < kPrefixSize + kTagSize)
        return std::nullopt;
    const QByteArray& body = decoded.decoded;
    const unsigned char* p = bytesOf(body);
    const int algorithm = p[0];
    const quint64 opsLimit = qFromBigEndian<quint64>(p + 1);
    const quint64 memLimit = qFromBigEndian<quint64>(p + 9);
    if (algorithm != crypto_pwhash_ALG_ARGON2ID13 || opsLimit < crypto_pwhash_OPSLIMIT_MIN
        || opsLimit > kMaxOpsLimit || memLimit < crypto_pwhash_MEMLIMIT_MIN || memLimit > kMaxMemLimit)
        return std::nullopt;
    const unsigned char* salt = p + 17;
    const unsigned char* nonce = salt + kSaltSize;

    const PasswordKey key(password, salt, opsLimit, memLimit, algorithm);
    if (!key.isValid())
        return std::nullopt;

    const QByteArray ad = associatedData(body.left(kPrefixSize));
    const qsizetype sealedSize = body.size() - kPrefixSize;
    QByteArray plain(sealedSize - kTagSize, Qt::Uninitialized);
    unsigned long long plainSize = 0;
    if (crypto_aead_xchacha20poly1305_ietf_decrypt(reinterpret_cast<unsigned char*>(plain.data()), &plainSize,
                                                   nullptr, bytesOf(body, kPrefixSize), quint64(sealedSize),
                                                   bytesOf(ad), quint64(ad.size()), nonce, key.bytes())
        != 0)
        return std::nullopt;
    plain.truncate(qsizetype(plainSize));
    return plain;
}

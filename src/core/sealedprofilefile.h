#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// The second form of a profile file: the profile list sealed with a
// password. A key is drawn from the password with Argon2id (libsodium's
// crypto_pwhash, memory-hard, with a random salt), and the list is
// encrypted and authenticated with XChaCha20-Poly1305, so the file gives
// nothing away without its password and any changed byte is noticed.
//
// Layout: the header line "PELVOR-PROFILES/2", a line break, then one line
// of Base64 holding the algorithm number (1 byte), the work limits (two
// 64-bit big-endian numbers: passes, then bytes of memory), the salt, the
// nonce and the ciphertext with its tag. The header and everything before
// the ciphertext are authenticated as well.
class SealedProfileFile
{
public:
    // True when `bytes` begins with this form's header.
    static bool isSealed(const QByteArray& bytes);

    // The file's bytes for `plain` sealed with `password` (not empty).
    // Empty only when the library fails (out of memory).
    static QByteArray seal(const QByteArray& plain, const QString& password);

    // The plain bytes, or nothing when the password is wrong, a byte was
    // changed, or the file asks for work limits beyond what this program
    // writes (so that a crafted file cannot take all memory or time).
    //
    // Both calls take about a second of deliberate work and 256 MiB: run
    // them off the user-interface thread. Any thread; the caller wipes the
    // plain bytes (wipeSecret) once it has read them.
    static std::optional<QByteArray> open(const QByteArray& file, const QString& password);
};

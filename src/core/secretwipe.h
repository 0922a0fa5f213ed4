#pragma once

class QByteArray;
class QString;

// Overwrites a secret held in memory the program owns (a password, a
// decrypted profile list) before the memory goes back to the allocator,
// then empties the variable. libsodium's wipe, which the compiler may not
// drop as a dead store.
//
// Qt's containers share their data between copies: only a buffer that no
// other copy shares is overwritten (the copy that wipes would otherwise
// detach and overwrite a fresh duplicate of its own). A shared buffer is
// left to its other owners, and the variable is only emptied: let every
// other copy go first, or hand the value on by moving it.
void wipeSecret(QByteArray& bytes);
void wipeSecret(QString& text);

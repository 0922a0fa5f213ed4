#pragma once

#include <QByteArray>
#include <QVariant>

// The values of BIT columns in the grid: shown and typed as numbers, as
// the server reads a BIT value (never as the characters of its bytes).
namespace BitValue {

// The number a BIT cell's bytes hold (most significant byte first); a
// null value stays null.
QVariant fromBytes(const QVariant& cell);

// The number a typed or loaded BIT value stands for: decimal digits, b'...'
// with binary digits, a number, or the cell's bytes. False for anything
// else (and for NULL), or for more than 64 bits.
bool toNumber(const QVariant& value, quint64* number);

} // namespace BitValue

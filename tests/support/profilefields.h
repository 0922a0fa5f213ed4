#pragma once

#include "core/connectioninfo.h"

#include <QStringList>

namespace PelvorTest {

// Every field of a profile as "name=value", so a failed comparison names
// the field that differs.
QStringList fields(const ConnectionInfo& c);

} // namespace PelvorTest

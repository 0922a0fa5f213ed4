#pragma once

#include "core/connectioninfo.h"

#include <QStringList>

namespace PelvorTest {

// Every field of a profile as "name=value", so a failed comparison names
// the field that differs.
QStringList fields(const ConnectionInfo& c);

// "Jump Shop": a profile of an SSH connection (public key) in the group
// "Prod", with every stored field set to a value of its own except the
// HTTP switch, which is off.
ConnectionInfo detailedProfile();

} // namespace PelvorTest

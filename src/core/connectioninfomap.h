#pragma once

#include "core/connectioninfo.h"

#include <QVariantMap>

// A profile as a map keyed by field name, holding the 18 fields a profile
// file stores (`database`, chosen at connect time, is not among them): text
// fields as strings, the ports as ints, the switches as booleans. The
// connection file, the QML connection dialog and the QML application object
// all read and write profiles through this pair.
QVariantMap connectionInfoToMap(const ConnectionInfo& info);

// `base` with every stored field that `map` holds with the right type put
// in: a string for a text field, a whole number for a port, a boolean for a
// switch. A key that is missing or holds another type leaves base's value.
ConnectionInfo connectionInfoFromMap(const QVariantMap& map, ConnectionInfo base = ConnectionInfo());

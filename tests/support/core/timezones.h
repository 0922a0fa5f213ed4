#pragma once

#include <QString>

namespace PelvorTest {

// Makes the test server know the named time zone (such as
// "America/New_York"): when its time-zone tables lack it, the system's
// zone file is loaded into them with mariadb-tzinfo-to-sql. False (the
// reason in *error) when that could not be done.
bool loadTimeZone(const QString& name, QString* error);

} // namespace PelvorTest

#pragma once

#include <QString>
#include <QVariant>
#include <QtGlobal>

// Cell texts of the database page's table list. Plain functions, the same
// whatever the locale.

// A table's data length: bytes below 1 KB as "n B", then KB, MB and GB with
// two decimals and a point ("1.50 KB").
QString formatTableDataLength(qint64 bytes);

// A table's last update time as "yyyy-MM-dd HH:mm:ss"; a value that reads as
// no date and time stays as it is, and NULL shows "N/A".
QString formatTableUpdateTime(const QVariant& value);

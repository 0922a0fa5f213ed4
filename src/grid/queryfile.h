#pragma once

#include <QString>

class QWidget;

// Query files: the editor's text as UTF-8 without a byte-order mark, nothing
// added. Both directions are shared by the query tab and the main window.
class QueryFile
{
public:
    // Replaces the file through QSaveFile: on any failure the old file stays
    // as it was and `error` receives the reason.
    static bool save(const QString& path, const QString& text, QString* error);
    // The whole file as UTF-8 text; false with the reason on failure.
    static bool load(const QString& path, QString* text, QString* error);
    // The dialogs' starting folder and filter.
    static QString startFolder();
    static QString fileFilter();

    // The "Save Query" and "Open Query" dialogs; empty when cancelled.
    static QString askSavePath(QWidget* parent);
    static QString askOpenPath(QWidget* parent);
    // save() and load() telling a failure in an "Error" box.
    static bool saveOrReport(QWidget* parent, const QString& path, const QString& text);
    static bool loadOrReport(QWidget* parent, const QString& path, QString* text);
};

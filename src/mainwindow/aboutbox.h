#pragma once

#include <QMessageBox>

// The "About Pelvor" box: the program's name and version, what it is, and
// the Qt version it runs on.
class AboutBox : public QMessageBox
{
    Q_OBJECT

public:
    explicit AboutBox(QWidget* parent = nullptr);

public slots:
    void reloadTheme();
};

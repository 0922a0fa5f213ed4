#pragma once

#include <QWidget>

// A bar whose style sheet paints every pixel of it (an opaque background
// colour): it says so, so that whatever lies under it is not painted first
// each time one of its controls changes.
class OpaqueBar : public QWidget
{
public:
    explicit OpaqueBar(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

#pragma once

#include <QWidget>

class QTimer;

// The rotating ring of the data tab's loading overlay. It turns only while
// it is shown.
class LoadingSpinner : public QWidget
{
public:
    explicit LoadingSpinner(QWidget* parent = nullptr);

    int angle() const { return m_angle; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void tick();

    int m_angle = 0;
    QTimer* m_timer = nullptr;
};

#pragma once

#include <QGraphicsView>

#include <functional>

// The relations diagram's graphics view: the wheel scrolls, Control+wheel
// zooms about the point under the mouse (within the diagram's zoom limits)
// and reports the new scale.
class DiagramGraphicsView : public QGraphicsView
{
public:
    static constexpr double MinScale = 0.15;
    static constexpr double MaxScale = 4.0;

    DiagramGraphicsView(QGraphicsScene* scene, QWidget* parent = nullptr);

    void setScaleCallback(std::function<void(double)> callback);

protected:
    void wheelEvent(QWheelEvent* event) override;

private:
    std::function<void(double)> m_scaleCallback;
};

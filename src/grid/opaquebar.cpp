#include "grid/opaquebar.h"

#include <QPainter>
#include <QStyle>
#include <QStyleOption>

OpaqueBar::OpaqueBar(QWidget* parent)
    : QWidget(parent)
{
    setAttribute(Qt::WA_StyledBackground);
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void OpaqueBar::paintEvent(QPaintEvent*)
{
    // An opaque widget gets no background drawn for it: its sheet's is
    // drawn here.
    QStyleOption option;
    option.initFrom(this);
    QPainter painter(this);
    style()->drawPrimitive(QStyle::PE_Widget, &option, &painter, this);
}

#include "admin_images.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace zc {

namespace {

// Draws at the given size onto a transparent square; coordinates are in
// sixteenths of the side so that both sizes share one drawing.
QPixmap draw(int side, void (*paint)(QPainter&)) {
    QPixmap pixmap(side, side);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.scale(side / 16.0, side / 16.0);
    paint(painter);
    return pixmap;
}

void paint_person(QPainter& p) {
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::black);
    p.drawEllipse(QRectF(6, 0.5, 4, 4));             // head
    p.drawRoundedRect(QRectF(5, 5, 6, 6), 1.5, 1.5); // body
    p.drawRect(QRectF(5.5, 10, 2, 5.5));             // legs
    p.drawRect(QRectF(8.5, 10, 2, 5.5));
    p.drawRoundedRect(QRectF(3.5, 5.5, 1.5, 5), 0.7, 0.7); // arms
    p.drawRoundedRect(QRectF(11, 5.5, 1.5, 5), 0.7, 0.7);
}

void paint_padlock(QPainter& p) {
    QPen shackle(QColor(90, 90, 90), 1.6);
    p.setPen(shackle);
    p.setBrush(Qt::NoBrush);
    QPainterPath arc;
    arc.moveTo(4.5, 8);
    arc.lineTo(4.5, 5);
    arc.arcTo(QRectF(4.5, 1, 7, 8), 180, -180);
    arc.lineTo(11.5, 8);
    p.drawPath(arc);

    p.setPen(QPen(Qt::black, 0.8));
    p.setBrush(QColor(200, 160, 40));
    p.drawRoundedRect(QRectF(2.5, 7.5, 11, 8), 1.2, 1.2); // body
    p.setBrush(QColor(60, 60, 60));
    p.drawEllipse(QRectF(5.5, 8.5, 5, 5)); // the combination dial
    p.setPen(QPen(Qt::white, 0.7));
    p.drawLine(QPointF(8, 9.3), QPointF(8, 10.6));
}

QIcon make(void (*paint)(QPainter&)) {
    QIcon icon;
    icon.addPixmap(draw(16, paint));
    icon.addPixmap(draw(32, paint));
    return icon;
}

} // namespace

QIcon person_image() {
    return make(paint_person);
}

QIcon padlock_image() {
    return make(paint_padlock);
}

} // namespace zc

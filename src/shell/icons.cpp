#include "icons.h"

#include <QPainter>
#include <QPainterPath>

namespace zc {

QImage program_image(int size) {
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(size / 64.0, size / 64.0);

    // Shield.
    QPainterPath shield;
    shield.moveTo(32, 3);
    shield.lineTo(57, 12);
    shield.cubicTo(57, 38, 47, 52, 32, 61);
    shield.cubicTo(17, 52, 7, 38, 7, 12);
    shield.closeSubpath();
    QLinearGradient fill(0, 0, 0, 64);
    fill.setColorAt(0, QColor(40, 84, 160));
    fill.setColorAt(1, QColor(16, 40, 96));
    p.setPen(QPen(QColor(10, 22, 60), 2.5));
    p.setBrush(fill);
    p.drawPath(shield);

    // Padlock: shackle, then body with a keyhole.
    p.setPen(QPen(QColor(235, 235, 235), 4.5, Qt::SolidLine, Qt::RoundCap));
    p.setBrush(Qt::NoBrush);
    p.drawArc(QRectF(23, 15, 18, 20), 0, 180 * 16);
    p.drawLine(QPointF(23, 25), QPointF(23, 30));
    p.drawLine(QPointF(41, 25), QPointF(41, 30));
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(245, 200, 60));
    p.drawRoundedRect(QRectF(18, 29, 28, 21), 3, 3);
    p.setBrush(QColor(60, 40, 10));
    p.drawEllipse(QPointF(32, 37), 3.2, 3.2);
    p.drawRect(QRectF(30.8, 38, 2.4, 7));
    return image;
}

QIcon program_icon() {
    static const QIcon icon = [] {
        QIcon i;
        for (int size : {16, 22, 24, 32, 48, 64, 128})
            i.addPixmap(QPixmap::fromImage(program_image(size)));
        return i;
    }();
    return icon;
}

} // namespace zc

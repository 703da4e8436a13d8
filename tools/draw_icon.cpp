// Draws the window image media/ztadmin64X64.png: a collection pack (a box) on its way up to
// the server, on a rounded tile. Run once and commit the result:
//   cmake --build build/dev --target zt_draw_icon && build/dev/tools/zt_draw_icon media/ztadmin64X64.png
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>

#include <iostream>

namespace {

void draw_tile(QPainter& painter)
{
    // The gradient spans the full 64 pixels while the tile covers 2 to 62, so its edges fall just
    // inside the end colours.
    QLinearGradient sky(0, 0, 0, 64);
    sky.setColorAt(0.0, QColor(0x2b, 0x8a, 0xc9));
    sky.setColorAt(1.0, QColor(0x17, 0x3f, 0x6e));
    painter.setPen(Qt::NoPen);
    painter.setBrush(sky);
    painter.drawRoundedRect(QRectF(2, 2, 60, 60), 12, 12);
}

// The three faces meet at (32, 44) and share their edges, so a corner must be moved in each face
// that uses it. The sides are 14 high: (16, 37) goes down to (16, 51).
void draw_box(QPainter& painter)
{
    const QPolygonF top({{32, 30}, {48, 37}, {32, 44}, {16, 37}});
    const QPolygonF left({{16, 37}, {32, 44}, {32, 58}, {16, 51}});
    const QPolygonF right({{32, 44}, {48, 37}, {48, 51}, {32, 58}});
    painter.setPen(QPen(QColor(0x5a, 0x3a, 0x12), 1.2));
    painter.setBrush(QColor(0xf4, 0xc2, 0x6b));
    painter.drawPolygon(top);
    painter.setBrush(QColor(0xe0, 0xa0, 0x45));
    painter.drawPolygon(left);
    painter.setBrush(QColor(0xc7, 0x84, 0x2e));
    painter.drawPolygon(right);
    // The zip's tape across the lid.
    painter.setPen(QPen(QColor(0x5a, 0x3a, 0x12), 2));
    // Joins the midpoints of two opposite lid edges: (16, 37) and (32, 30) give (24, 33.5).
    painter.drawLine(QPointF(24, 33.5), QPointF(40, 40.5));
}

// Symmetric about x = 32: the head spans 21 to 43, the shaft 28 to 36.
void draw_arrow(QPainter& painter)
{
    QPainterPath arrow;
    arrow.moveTo(32, 6);
    arrow.lineTo(43, 17);
    arrow.lineTo(36, 17);
    arrow.lineTo(36, 28);
    arrow.lineTo(28, 28);
    arrow.lineTo(28, 17);
    arrow.lineTo(21, 17);
    arrow.closeSubpath();
    painter.setPen(QPen(QColor(0x10, 0x2a, 0x4a), 1));
    painter.setBrush(Qt::white);
    painter.drawPath(arrow);
}

} // namespace

int main(int argc, char** argv)
{
    // Qt takes its own options out of argc, so the count below sees only what is left.
    QGuiApplication app(argc, argv);
    if (argc != 2) {
        std::cerr << "usage: zt_draw_icon OUTPUT.png\n";
        return 2;
    }
    QImage image(64, 64, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined pixels, and the tile leaves the corners uncovered.
    image.fill(Qt::transparent);
    {
        // The block ends the painter before the image is saved. The tile is drawn first because it
        // would cover the rest.
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        draw_tile(painter);
        draw_arrow(painter);
        draw_box(painter);
    }
    if (!image.save(QString::fromLocal8Bit(argv[1]), "PNG")) {
        std::cerr << "cannot write " << argv[1] << '\n';
        return 1;
    }
    return 0;
}

// Draws the program's picture, a collection pack (a box) on its way up to the server on a rounded
// tile, in a 64-unit square at any size:
//   zt_draw_icon media/ztadmin64X64.png   the window image, 64 x 64
//   zt_draw_icon --icon resources/icon    the programs' icon: zenthora-uploader.ico (16 to 256
//                                         pixels, for the Windows resources and the installer)
//                                         and zenthora-uploader-N.png (the window's icon, a Qt
//                                         resource)
// Run when the drawing changes and commit what it writes:
//   cmake --build build/dev --target zt_draw_icon && build/dev/tools/zt_draw_icon ...
#include <QBuffer>
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>

#include <cstdint>
#include <iostream>
#include <string_view>
#include <vector>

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

QImage drawn(int size)
{
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.scale(size / 64.0, size / 64.0);
    draw_tile(painter);
    draw_arrow(painter);
    draw_box(painter);
    return image;
}

void put16(QByteArray& out, std::uint16_t value)
{
    out.append(static_cast<char>(value & 0xff));
    out.append(static_cast<char>(value >> 8));
}

void put32(QByteArray& out, std::uint32_t value)
{
    put16(out, static_cast<std::uint16_t>(value & 0xffff));
    put16(out, static_cast<std::uint16_t>(value >> 16));
}

// An icon image as Windows reads it at every size: a 32-bit bitmap (rows bottom-up, blue green
// red alpha, not premultiplied) with its height doubled for the transparency mask after it.
QByteArray bitmap_entry(const QImage& drawing)
{
    const QImage image = drawing.convertToFormat(QImage::Format_ARGB32);
    const int size = image.width();
    const int mask_row = ((size + 31) / 32) * 4;
    QByteArray out;
    put32(out, 40); // BITMAPINFOHEADER
    put32(out, static_cast<std::uint32_t>(size));
    put32(out, static_cast<std::uint32_t>(size * 2));
    put16(out, 1);  // planes
    put16(out, 32); // bits per pixel
    put32(out, 0);  // no compression
    put32(out, static_cast<std::uint32_t>(size * size * 4 + mask_row * size));
    for (int unused = 0; unused < 4; ++unused)
        put32(out, 0);
    for (int y = size - 1; y >= 0; --y) {
        const auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < size; ++x) {
            out.append(static_cast<char>(qBlue(row[x])));
            out.append(static_cast<char>(qGreen(row[x])));
            out.append(static_cast<char>(qRed(row[x])));
            out.append(static_cast<char>(qAlpha(row[x])));
        }
    }
    for (int y = size - 1; y >= 0; --y) {
        const auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        QByteArray bits(mask_row, '\0');
        for (int x = 0; x < size; ++x)
            if (qAlpha(row[x]) == 0)
                bits[x / 8] = static_cast<char>(bits[x / 8] | (0x80 >> (x % 8)));
        out.append(bits);
    }
    return out;
}

QByteArray png_bytes(const QImage& image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// An .ico file: its header, one directory entry per size, then the images; the 256-pixel one
// as PNG, as Windows takes it since Vista, the others as bitmaps.
QByteArray icon_file(const std::vector<int>& sizes)
{
    std::vector<QByteArray> images;
    for (const int size : sizes)
        images.push_back(size >= 256 ? png_bytes(drawn(size)) : bitmap_entry(drawn(size)));
    QByteArray out;
    put16(out, 0);
    put16(out, 1); // an icon, not a cursor
    put16(out, static_cast<std::uint16_t>(sizes.size()));
    std::uint32_t offset = 6 + 16 * static_cast<std::uint32_t>(sizes.size());
    for (std::size_t index = 0; index < sizes.size(); ++index) {
        const int size = sizes[index];
        out.append(static_cast<char>(size >= 256 ? 0 : size)); // 0 stands for 256
        out.append(static_cast<char>(size >= 256 ? 0 : size));
        out.append('\0'); // no palette
        out.append('\0');
        put16(out, 1);
        put16(out, 32);
        put32(out, static_cast<std::uint32_t>(images[index].size()));
        put32(out, offset);
        offset += static_cast<std::uint32_t>(images[index].size());
    }
    for (const QByteArray& image : images)
        out.append(image);
    return out;
}

bool write_bytes(const QString& file, const QByteArray& bytes)
{
    QFile out(file);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate) || out.write(bytes) != bytes.size()) {
        std::cerr << "cannot write " << file.toStdString() << '\n';
        return false;
    }
    return true;
}

// Explorer picks 16, 20, 24, 32, 40, 48 and 256 by display scale; 64 is the window image's own.
bool write_icon_set(const QString& folder)
{
    QDir().mkpath(folder);
    if (!write_bytes(folder + QStringLiteral("/zenthora-uploader.ico"), icon_file({16, 20, 24, 32, 40, 48, 64, 256})))
        return false;
    for (const int size : {16, 24, 32, 48, 64, 256}) {
        const QString file = folder + QStringLiteral("/zenthora-uploader-%1.png").arg(size);
        if (!write_bytes(file, png_bytes(drawn(size))))
            return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    if (argc == 3 && std::string_view(argv[1]) == "--icon")
        return write_icon_set(QString::fromLocal8Bit(argv[2])) ? 0 : 1;
    if (argc != 2) {
        std::cerr << "usage: zt_draw_icon OUTPUT.png | zt_draw_icon --icon FOLDER\n";
        return 2;
    }
    return write_bytes(QString::fromLocal8Bit(argv[1]), png_bytes(drawn(64))) ? 0 : 1;
}

#pragma once

#include <QImage>
#include <QString>
#include <QStringList>
#include <algorithm>
#include <utility>
#include <zbar.h>

// What a standard QR reader (zbar) finds in a picture. Programs that include this link zbar.
inline QStringList decodedQrCodes(const QImage &source)
{
    const QImage gray = source.convertToFormat(QImage::Format_Grayscale8);
    QByteArray pixels;
    pixels.reserve(gray.width() * gray.height());
    for (int y = 0; y < gray.height(); ++y)
        pixels.append(reinterpret_cast<const char *>(gray.constScanLine(y)), gray.width());
    zbar::ImageScanner scanner;
    scanner.set_config(zbar::ZBAR_NONE, zbar::ZBAR_CFG_ENABLE, 0);
    scanner.set_config(zbar::ZBAR_QRCODE, zbar::ZBAR_CFG_ENABLE, 1);
    zbar::Image image(unsigned(gray.width()), unsigned(gray.height()), "Y800", pixels.constData(),
                      static_cast<unsigned long>(pixels.size()));
    scanner.scan(image);
    QStringList texts;
    for (auto symbol = image.symbol_begin(); symbol != image.symbol_end(); ++symbol)
        texts.append(QString::fromStdString(symbol->get_data()));
    image.set_data(nullptr, 0);
    return texts;
}

// The light ground around the code in a picture, in modules: the narrowest of the white bands beside its
// four edges, along the code's length. The black pixels' bounds are the code (its finder patterns reach
// three corners and its timing patterns its edges), `modules` across.
inline double qrQuietModules(const QImage &source, int modules)
{
    const QImage image = source.convertToFormat(QImage::Format_ARGB32);
    const auto pixel = [&image](int x, int y) { return reinterpret_cast<const QRgb *>(image.constScanLine(y))[x]; };
    const auto black = [&](int x, int y) {
        const QRgb p = pixel(x, y);
        return qAlpha(p) == 255 && qGray(p) < 16;
    };
    int left = image.width(), top = image.height(), right = -1, bottom = -1;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (black(x, y)) {
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
        }
    }
    if (right < 0 || modules <= 0)
        return 0;
    const auto white = [&](int x, int y) {
        if (x < 0 || y < 0 || x >= image.width() || y >= image.height())
            return false;
        const QRgb p = pixel(x, y);
        return qAlpha(p) == 255 && qGray(p) >= 245;
    };
    // Counts the white lines beside an edge: `line(k, i)` is pixel i of the k-th line out from it.
    const auto band = [&](int length, auto line) {
        int k = 1;
        for (;; ++k) {
            for (int i = 0; i < length; ++i) {
                const auto [x, y] = line(k, i);
                if (!white(x, y))
                    return k - 1;
            }
        }
    };
    const int width = right - left + 1;
    const int height = bottom - top + 1;
    const int narrowest = std::min({
        band(height, [&](int k, int i) { return std::pair{left - k, top + i}; }),
        band(height, [&](int k, int i) { return std::pair{right + k, top + i}; }),
        band(width, [&](int k, int i) { return std::pair{left + i, top - k}; }),
        band(width, [&](int k, int i) { return std::pair{left + i, bottom + k}; }),
    });
    return narrowest / (double(width) / modules);
}

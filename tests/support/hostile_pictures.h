#pragma once

#include <QByteArray>

namespace testsupport {

// An icon file whose one entry says 1 x 1 and holds `png`, whatever size that is.
inline QByteArray iconHolding(const QByteArray &png)
{
    // The header (an icon file of one entry), then the entry: 1 x 1, 32 bits, the size and place of `png`.
    QByteArray icon("\0\0\1\0\1\0\1\1\0\0\1\0\x20\0", 14);
    const quint32 size = quint32(png.size());
    for (const quint32 value : {size, quint32(22)})
        for (int shift = 0; shift < 32; shift += 8)
            icon += char((value >> shift) & 0xff);
    return icon + png;
}

} // namespace testsupport

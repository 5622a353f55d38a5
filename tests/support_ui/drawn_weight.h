#pragma once

#include <QFont>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QGlyphRun>
#include <QImage>
#include <QList>
#include <QPainter>
#include <QRawFont>
#include <QString>
#include <QTextLayout>
#include <algorithm>
#include <cmath>

// Draws `text` in black at `at` on `image` with every property as `font` has it, set or not (a painter
// takes the ones a font leaves unset from the device).
inline void drawWholeFont(QImage &image, const QFont &font, QPointF at, const QString &text)
{
    QPainter painter(&image);
    QFont whole = font;
    whole.setResolveMask(QFont::AllPropertiesResolved);
    painter.setFont(whole);
    painter.setPen(Qt::black);
    painter.drawText(at, text);
}

// How thick `font` draws the strokes of `letter`, a letter with one upright stroke: the ink across the
// rows it covers, in pixels, at the middle one (a crossing stroke's row is the thickest, not the middle).
inline qreal drawnStroke(const QFont &font, const QString &letter)
{
    const int side = 4 * std::max(8, QFontMetrics(font).height());
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    drawWholeFont(image, font, QPointF(side / 4.0, side * 3 / 4.0), letter);
    QList<qreal> rows;
    for (int y = 0; y < side; ++y) {
        qreal ink = 0;
        for (int x = 0; x < side; ++x)
            ink += qAlpha(image.pixel(x, y)) / 255.0;
        if (ink > 0.3)
            rows.append(ink);
    }
    if (rows.isEmpty())
        return 0;
    std::sort(rows.begin(), rows.end());
    return rows.at(rows.size() / 2);
}

// The weight of the face `font` draws `letters` in: the face picked for them, which may be another than
// the font's first family (a Chinese letter comes from the CJK face behind the Latin one). -1 when nothing
// is drawn.
inline int drawnFaceWeight(const QFont &font, const QString &letters)
{
    QTextLayout layout(letters, font);
    layout.beginLayout();
    layout.createLine();
    layout.endLayout();
    const QList<QGlyphRun> runs = layout.glyphRuns();
    if (runs.isEmpty())
        return -1;
    const QRawFont face = runs.first().rawFont();
    return QFontDatabase::weight(face.familyName(), face.styleName());
}

// Whether `font` draws Chinese letters as heavy as Latin ones. Regular text: strokes of the same
// thickness, give or take a sixth (the Chinese face one weight heavier or lighter draws about a fifth
// thicker or thinner). Bold text: a bold Chinese face (the heaviest the toolkit puts behind a Latin one).
inline bool drawsChineseAsHeavyAsLatin(const QFont &font)
{
    if (drawnFaceWeight(font, QStringLiteral("l")) >= QFont::DemiBold)
        return drawnFaceWeight(font, QStringLiteral("\u5341")) >= QFont::Bold;
    const qreal latin = drawnStroke(font, QStringLiteral("l"));
    const qreal chinese = drawnStroke(font, QStringLiteral("\u5341"));
    return latin > 0 && chinese > 0 && std::abs(std::log(chinese / latin)) <= 0.15;
}

inline bool holdsChineseLetters(const QString &text)
{
    return std::any_of(text.cbegin(), text.cend(), [](QChar ch) { return ch.script() == QChar::Script_Han; });
}

#pragma once

#include <QFont>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QGlyphRun>
#include <QHash>
#include <QImage>
#include <QList>
#include <QPainter>
#include <QRawFont>
#include <QString>
#include <QTextLayout>
#include <algorithm>
#include <array>
#include <cmath>

// `text` drawn in black by `font` on a transparent picture, with room around it.
inline QImage drawnText(const QFont &font, const QString &text)
{
    const QFontMetricsF metrics(font);
    const qreal room = std::max<qreal>(8, metrics.height());
    QImage image(int(std::ceil(metrics.horizontalAdvance(text) + 2 * room)),
                 int(std::ceil(metrics.height() + 2 * room)), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    // Every property as `font` has it, set or not (a painter takes the ones a font leaves unset from
    // the device).
    QFont whole = font;
    whole.setResolveMask(QFont::AllPropertiesResolved);
    painter.setFont(whole);
    painter.setPen(Qt::black);
    painter.drawText(QPointF(room, room + metrics.ascent()), text);
    return image;
}

// The face `font` draws `letters` in: the face picked for them, which may be another than the font's
// first family (a Chinese letter comes from the CJK face behind the Latin one). Invalid when nothing is
// drawn.
inline QRawFont drawnFace(const QFont &font, const QString &letters)
{
    QTextLayout layout(letters, font);
    layout.beginLayout();
    layout.createLine();
    layout.endLayout();
    const QList<QGlyphRun> runs = layout.glyphRuns();
    return runs.isEmpty() ? QRawFont() : runs.first().rawFont();
}

// The weight of the face `font` draws `letters` in; -1 when nothing is drawn.
inline int drawnFaceWeight(const QFont &font, const QString &letters)
{
    const QRawFont face = drawnFace(font, letters);
    return face.isValid() ? QFontDatabase::weight(face.familyName(), face.styleName()) : -1;
}

// How thick the strokes of `text` are on average as `font` draws it: twice the ink over the length of the
// ink's edges, in pixels. A measure of weight that does not depend on how many strokes a letter has, so
// a line of Han letters and a line of Latin words can be compared.
inline qreal drawnMeanStroke(const QFont &font, const QString &text)
{
    const QImage image = drawnText(font, text);
    const auto at = [&image](int x, int y) {
        return x >= image.width() || y >= image.height() ? 0.0 : qAlpha(image.pixel(x, y)) / 255.0;
    };
    qreal ink = 0;
    qreal edge = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            ink += at(x, y);
            edge += std::hypot(at(x + 1, y) - at(x, y), at(x, y + 1) - at(x, y));
        }
    }
    return edge > 0 ? 2 * ink / edge : 0;
}

// How much thicker `font` draws a line of Chinese than a line of English, on average (1: as thick).
inline qreal chineseToLatinStroke(const QFont &font)
{
    const qreal latin = drawnMeanStroke(font, QStringLiteral("Subscription traffic 100 GB, Linux"));
    const qreal chinese =
        drawnMeanStroke(font, QStringLiteral("\u8ba2\u9605\u6d41\u91cf\u8bbe\u5907\u5185\u7f6e\u9762\u677f"
                                             "\u7684\u684c\u9762\u4ee3\u7406\u5ba2\u6237\u7aef"));
    return latin > 0 ? chinese / latin : 0;
}

// The weight of the face the toolkit picks in `family` for each weight asked for (1 … 1000).
inline const std::array<int, 1001> &faceWeights(const QString &family)
{
    static QHash<QString, std::array<int, 1001>> known;
    auto found = known.find(family);
    if (found == known.end()) {
        std::array<int, 1001> weights{};
        QFont font(family);
        font.setPixelSize(12);
        font.setStyleStrategy(QFont::NoFontMerging);
        for (int weight = 1; weight <= 1000; ++weight) {
            font.setWeight(QFont::Weight(weight));
            weights[size_t(weight)] = QFontInfo(font).weight();
        }
        found = known.insert(family, weights);
    }
    return *found;
}

// The Chinese-to-Latin ratio of chineseToLatinStroke() nearest 1 that `font` reaches at any weight that
// keeps its Latin face: each face of the Chinese family that some weight drawing the same Latin face
// reaches. Measured once per font.
inline qreal nearestChineseToLatinStroke(const QFont &font)
{
    static QHash<QString, qreal> measured;
    const QString key = font.families().join(u',') + u'|' + font.toString();
    if (const auto found = measured.constFind(key); found != measured.cend())
        return *found;
    const QString han = QStringLiteral("\u5341");
    const std::array<int, 1001> &latin = faceWeights(drawnFace(font, QStringLiteral("l")).familyName());
    const std::array<int, 1001> &chinese = faceWeights(drawnFace(font, han).familyName());
    const int latinFace = latin[size_t(std::clamp(int(font.weight()), 1, 1000))];
    qreal best = chineseToLatinStroke(font);
    QList<int> tried;
    for (int weight = 1; weight <= 1000; ++weight) {
        if (latin[size_t(weight)] != latinFace || tried.contains(chinese[size_t(weight)]))
            continue;
        tried.append(chinese[size_t(weight)]);
        QFont probe = font;
        probe.setWeight(QFont::Weight(weight));
        const qreal ratio = chineseToLatinStroke(probe);
        if (ratio > 0 && std::abs(std::log(ratio)) < std::abs(std::log(best)))
            best = ratio;
    }
    measured.insert(key, best);
    return best;
}

// Whether `font` draws Chinese letters as heavy as Latin ones: a line of Chinese with strokes as thick on
// average as a line of English, as near as any Chinese face that can stand beside the Latin face comes,
// give or take a twentieth (two faces that near are one weight to the eye).
inline bool drawsChineseAsHeavyAsLatin(const QFont &font)
{
    const qreal ratio = chineseToLatinStroke(font);
    const qreal nearest = nearestChineseToLatinStroke(font);
    return ratio > 0 && std::abs(std::log(ratio)) <= std::abs(std::log(nearest)) + 0.05;
}

inline bool holdsChineseLetters(const QString &text)
{
    return std::any_of(text.cbegin(), text.cend(), [](QChar ch) { return ch.script() == QChar::Script_Han; });
}

#pragma once

#include <QFont>
#include <QFontDatabase>
#include <QGlyphRun>
#include <QList>
#include <QRawFont>
#include <QString>
#include <QTextLayout>
#include <algorithm>

// The weight of the face `font` draws `letters` in: the face picked for them, which may be another than
// the font's first family (a Chinese letter comes from the CJK face behind the Latin one), and its own
// weight rather than the one asked for. -1 when nothing is drawn.
inline int drawnWeight(const QFont &font, const QString &letters)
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

// Whether `font` draws Chinese letters in the weight it draws Latin ones in.
inline bool drawsChineseAsHeavyAsLatin(const QFont &font)
{
    return drawnWeight(font, QStringLiteral("\u4e2d\u6587")) == drawnWeight(font, QStringLiteral("Ag"));
}

inline bool holdsChineseLetters(const QString &text)
{
    return std::any_of(text.cbegin(), text.cend(), [](QChar ch) { return ch.script() == QChar::Script_Han; });
}

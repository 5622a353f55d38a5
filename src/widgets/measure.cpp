/*
 * Measures text in a theme's fonts without any widget. Both computeTextSize overloads choose a
 * line height and leave the rest to layout(), while the named heights measure one line per text
 * role and keep it in cache_.
 */
#include "widgets/measure.h"

#include <QFontMetricsF>
#include <QStringList>
#include <algorithm>
#include <cmath>

Measure::Measure(style::ThemeData theme) : theme_(std::move(theme)) {}

QSizeF Measure::computeTextSize(const QString &text, style::TextRole role, int maxLines) const
{
    // The type scale fixes the line height, as the rows sized by it expect; the glyphs' own spacing
    // only counts when it is taller.
    const QFont font = theme_.font(role);
    const qreal lineHeight = std::max(theme_.lineHeight(role), QFontMetricsF(font).height());
    return layout(text, font, lineHeight, maxLines);
}

QSizeF Measure::computeTextSize(const QString &text, const QFont &font, int maxLines) const
{
    // A bare font has no line height from the type scale, so its own line spacing is used.
    return layout(text, font, QFontMetricsF(font).lineSpacing(), maxLines);
}

QSizeF Measure::layout(const QString &text, const QFont &font, qreal lineHeight, int maxLines) const
{
    ++layoutCount_;
    const QFontMetricsF metrics(font);
    // Only line breaks in the text split it; nothing wraps. With maxLines 2, three lines at a line
    // height of 20 measure 40 high. A maxLines of 0 or less sets no limit, and empty text still
    // counts as one line.
    QStringList lines = text.split(QLatin1Char('\n'));
    if (maxLines > 0 && lines.size() > maxLines)
        lines = lines.mid(0, maxLines);
    qreal width = 0;
    for (const QString &line : lines)
        width = std::max(width, metrics.horizontalAdvance(line));
    return {std::ceil(width), lineHeight * qreal(lines.size())};
}

qreal Measure::cachedHeight(const QString &key, style::TextRole role) const
{
    // The lookup goes by key alone, so each role needs a key of its own.
    if (const auto it = cache_.constFind(key); it != cache_.constEnd())
        return *it;
    const qreal height = computeTextSize(QStringLiteral("X"), role).height();
    cache_.insert(key, height);
    return height;
}

qreal Measure::labelSmallHeight() const
{
    return cachedHeight(QStringLiteral("labelSmallHeight"), style::TextRole::labelSmall);
}

qreal Measure::bodySmallHeight() const
{
    return cachedHeight(QStringLiteral("bodySmallHeight"), style::TextRole::bodySmall);
}

qreal Measure::bodyMediumHeight() const
{
    return cachedHeight(QStringLiteral("bodyMediumHeight"), style::TextRole::bodyMedium);
}

qreal Measure::titleSmallHeight() const
{
    return cachedHeight(QStringLiteral("titleSmallHeight"), style::TextRole::titleSmall);
}

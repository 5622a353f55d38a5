#pragma once

#include "widgets/style_tokens.h"

#include <QFont>
#include <QHash>
#include <QSizeF>
#include <QString>

// Text metrics at the current text scale. The heights of the one-line styles that rows and tiles are
// sized by are computed once per object; the theme manager makes a new object whenever the theme or
// the text scale changes, so cached values never go stale.
class Measure
{
  public:
    explicit Measure(style::ThemeData theme);

    double textScale() const { return theme_.textScale; }

    // The laid-out size of `text` in the role's style at unbounded width: one line per line break,
    // at most `maxLines` lines when it is positive.
    QSizeF computeTextSize(const QString &text, style::TextRole role, int maxLines = 0) const;
    // The same for an arbitrary font (its own line spacing).
    QSizeF computeTextSize(const QString &text, const QFont &font, int maxLines = 0) const;

    // Height of "X" in the labelSmall, bodySmall, bodyMedium and titleSmall styles.
    qreal labelSmallHeight() const;
    qreal bodySmallHeight() const;
    qreal bodyMediumHeight() const;
    qreal titleSmallHeight() const;

    // How many texts this object has laid out; the cached heights do not add to it once computed.
    int layoutCount() const { return layoutCount_; }

  private:
    qreal cachedHeight(const QString &key, style::TextRole role) const;
    QSizeF layout(const QString &text, const QFont &font, qreal lineHeight, int maxLines) const;

    style::ThemeData theme_;
    mutable QHash<QString, qreal> cache_;
    mutable int layoutCount_ = 0;
};

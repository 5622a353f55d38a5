#pragma once

#include <QLabel>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QWidget>

// What of `top`'s shown widgets does not fit it: a widget in sight whose right edge lies past `top`'s (the
// page pushed past the window, a control hidden there; pages a paged view keeps out of sight are passed
// over), and a label lower than the lines it shows need (its glyphs cut at the top or bottom). Each entry
// names the widget.
inline QStringList whatDoesNotFit(QWidget *top)
{
    QStringList found;
    const auto name = [](const QWidget *widget) {
        const QString object = widget->objectName().isEmpty() ? QString() : u' ' + widget->objectName();
        const auto *label = qobject_cast<const QLabel *>(widget);
        return QString::fromLatin1(widget->metaObject()->className()) + object +
               (label ? QStringLiteral(" \"") + label->text().left(40) + u'"' : QString());
    };
    for (QWidget *widget : top->findChildren<QWidget *>()) {
        if (!widget->isVisibleTo(top) || widget->isWindow() || widget->visibleRegion().isEmpty())
            continue;
        const QRect place(widget->mapTo(top, QPoint(0, 0)), widget->size());
        if (place.right() > top->width() - 1)
            found.append(name(widget) + QStringLiteral(" reaches x ") + QString::number(place.right()));
        if (auto *label = qobject_cast<QLabel *>(widget); label && !label->text().isEmpty()) {
            const int needed = label->hasHeightForWidth() ? label->heightForWidth(label->width())
                                                           : label->fontMetrics().height();
            if (label->height() < needed)
                found.append(name(widget) + QStringLiteral(" is ") + QString::number(label->height()) +
                             QStringLiteral(" high for lines ") + QString::number(needed) +
                             QStringLiteral(" high"));
        }
    }
    return found;
}

#pragma once

#include "common/store/store.h"
#include "l10n/app_localizations.h"
#include "widgets/icon.h"
#include "widgets/list_item.h"
#include "widgets/sheet.h"

#include <QAbstractScrollArea>
#include <QList>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>

// Settings rows keep no value of their own: each watches one value of the store and writes a copy of
// its record in which only that value differs. The same row can stand on several pages at once and
// stays in step on all of them.

namespace settings_row {

// Runs `apply(row, value)` with the selected value now, whenever it changes, and again after a change
// of language (so titles and subtitles follow it).
template <class Selection, class Apply>
void bindRow(ListItem *row, store::Store &store, const Selection &selection, Apply apply)
{
    auto reapply = std::make_shared<std::function<void()>>();
    store::tieTo(row, store.watch(selection, [row, apply, reapply](const auto &value) {
        *reapply = [row, apply, value] { apply(row, value); };
        (*reapply)();
    }));
    QObject::connect(&localeNotifier(), &LocaleNotifier::changed, row, [reapply] {
        if (*reapply)
            (*reapply)();
    });
}

// Makes the row as tall as its wrapped texts need at the width a column gives it.
void growWithText(QWidget *row);
// A row with a leading icon and its title.
ListItem *make(IconName icon, const QString &objectName);
ListItem *make(const QString &objectName);

// The sheet frame of such a page (AdaptiveSheetScaffold): its title, actions and body, drawn for the way it
// opens; in a side sheet without actions its bar ends with the close button.
QWidget *page(SheetType type, const QString &title, QWidget *body, QList<QWidget *> actions = {});
// The same with a title asked again after every change of language.
QWidget *page(SheetType type, std::function<QString()> title, QWidget *body, QList<QWidget *> actions = {});
// The page frame of a settings page (BaseScaffold): shown as a page or in a side sheet, its bar offers the
// back arrow either way. It takes the whole width its sheet may have.
QWidget *pageFrame(std::function<QString()> title, QWidget *body, QList<QWidget *> actions = {});
// A section of rows with its header (see generateSection), the header following the language.
QList<QWidget *> section(const QList<QWidget *> &rows, std::function<QString()> title, bool isFirst = false);
// A scrolling column of rows.
QWidget *listBody(const QList<QWidget *> &rows);
// The program's thin scroll bar on a settings column.
void useThinScrollBar(QAbstractScrollArea *area);
// The same bar laid over the content's right edge, shown only when the content scrolls: the content
// keeps its full width (a side sheet's tile grid).
void useOverlayScrollBar(QAbstractScrollArea *area);

} // namespace settings_row

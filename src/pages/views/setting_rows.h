#pragma once

#include "common/store/store.h"
#include "l10n/app_localizations.h"
#include "widgets/list_item.h"

#include <QPointer>
#include <QString>
#include <functional>
#include <optional>

// Settings rows over one field of a settings record: the row watches only that field (a change of
// another field leaves it alone), shows it, and writes a copy of the record in which only that field
// differs. Titles follow the language in force.
namespace SettingRows {

using Text = std::function<QString()>;

// Keeps the row's title and subtitle in the current language.
void followLanguage(ListItem *row, Text title, std::optional<Text> subtitle = std::nullopt);

// A switch row over a boolean field of the record held by `provider`.
template <class P, class R>
ListItem *switchRow(store::Store &store, const P &provider, bool R::*field, Text title,
                    std::optional<Text> subtitle = std::nullopt, TileSlot leading = {})
{
    auto *row = new ListItem(ListItemOptions{.leading = leading, .title = title(),
                                             .subtitle = subtitle ? std::optional<QString>((*subtitle)())
                                                                  : std::nullopt});
    followLanguage(row, title, subtitle);
    store::Store *owner = &store;
    QPointer<ListItem> guard(row);
    store::tieTo(row, store.watch(store::select(provider, field), [guard, owner, &provider, field](bool value) {
                     if (!guard)
                         return;
                     guard->setDelegate(SwitchDelegate{
                         .value = value,
                         .onChanged =
                             [owner, &provider, field](bool next) {
                                 owner->notifier(provider).update([field, next](R record) {
                                     record.*field = next;
                                     return record;
                                 });
                             },
                     });
                 }));
    return row;
}

} // namespace SettingRows

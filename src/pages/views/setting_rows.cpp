/*
 * Keeps a settings row in the current language by calling its text functions again whenever the
 * language changes.
 */
#include "pages/views/setting_rows.h"

namespace SettingRows {

void followLanguage(ListItem *row, Text title, std::optional<Text> subtitle)
{
    QPointer<ListItem> guard(row);
    // With the row as context object, the connection ends when the row is destroyed.
    QObject::connect(&localeNotifier(), &LocaleNotifier::changed, row, [guard, title, subtitle] {
        if (!guard)
            return;
        guard->setTitle(title());
        if (subtitle)
            guard->setSubtitle((*subtitle)());
    });
}

} // namespace SettingRows

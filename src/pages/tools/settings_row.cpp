#include "pages/tools/settings_row.h"

#include "providers/theme_state.h"
#include "widgets/list_section.h"
#include "widgets/scaffold.h"
#include "widgets/sheet_scaffold.h"

#include <QScrollArea>

namespace settings_row {

ListItem *make(SettingsIcon icon, const QString &objectName)
{
    ListItemOptions options;
    options.leading = TileSlot(settingsIcon(icon));
    auto *row = new ListItem(std::move(options));
    row->setObjectName(objectName);
    return row;
}

ListItem *make(const QString &objectName)
{
    auto *row = new ListItem(ListItemOptions{});
    row->setObjectName(objectName);
    return row;
}

SheetType openingType(store::Store &store, bool forceFull)
{
    const ListItemPresenter &presenter = listItemPresenter();
    const bool mobile = presenter.isMobileView ? presenter.isMobileView() : store.read(isMobileViewProvider);
    return forceFull || mobile ? SheetType::page : SheetType::sideSheet;
}

QWidget *page(SheetType type, const QString &title, QWidget *body, QList<QWidget *> actions)
{
    return new AdaptiveSheetScaffold(type, body, title, std::move(actions));
}

QWidget *page(SheetType type, std::function<QString()> title, QWidget *body, QList<QWidget *> actions)
{
    auto *frame = new AdaptiveSheetScaffold(type, body, title(), std::move(actions));
    QObject::connect(&localeNotifier(), &LocaleNotifier::changed, frame, [frame, title] {
        if (CommonScaffold *scaffold = frame->scaffold())
            scaffold->setTitle(title());
    });
    return frame;
}

QList<QWidget *> section(const QList<QWidget *> &rows, std::function<QString()> title, bool isFirst)
{
    QList<QWidget *> column = generateSection(rows, title(), isFirst);
    if (!column.isEmpty()) {
        if (auto *header = qobject_cast<ListHeader *>(column.first()))
            QObject::connect(&localeNotifier(), &LocaleNotifier::changed, header,
                             [header, title] { header->setTitle(title()); });
    }
    return column;
}

QWidget *listBody(const QList<QWidget *> &rows)
{
    return generateListView(rows);
}

QList<QWidget *> withDividers(const QList<QWidget *> &rows)
{
    QList<QWidget *> out;
    for (qsizetype i = 0; i < rows.size(); ++i) {
        if (i > 0) {
            auto *divider = new ListDivider;
            divider->setFixedHeight(0);
            out.append(divider);
        }
        out.append(rows[i]);
    }
    return out;
}

} // namespace settings_row

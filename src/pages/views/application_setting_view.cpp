/*
 * Builds the page of application switches from one table. An entry names a boolean field of the
 * application settings and the accessors of its title and description; buildRows() turns it into a
 * row bound to that field in the store. The public constructor makes the rows first and hands them
 * to the private one, which lays them out as a section in a list and keeps the same pointers for
 * rows().
 */
#include "pages/views/application_setting_view.h"

#include "pages/views/setting_rows.h"
#include "providers/config.h"
#include "widgets/list_section.h"

#include <QScrollArea>

namespace {

struct AppSwitch
{
    bool AppSettingProps::*field;
    QString (MessageAccessors::*title)() const;
    QString (MessageAccessors::*subtitle)() const;
};

const AppSwitch appSwitches[] = {
    {&AppSettingProps::minimizeOnExit, &MessageAccessors::minimizeOnExit, &MessageAccessors::minimizeOnExitDesc},
    {&AppSettingProps::autoLaunch, &MessageAccessors::autoLaunch, &MessageAccessors::autoLaunchDesc},
    {&AppSettingProps::silentLaunch, &MessageAccessors::silentLaunch, &MessageAccessors::silentLaunchDesc},
    {&AppSettingProps::autoRun, &MessageAccessors::autoRun, &MessageAccessors::autoRunDesc},
    {&AppSettingProps::isAnimateToPage, &MessageAccessors::tabAnimation, &MessageAccessors::tabAnimationDesc},
    {&AppSettingProps::closeConnections, &MessageAccessors::autoCloseConnections,
     &MessageAccessors::autoCloseConnectionsDesc},
    {&AppSettingProps::onlyStatisticsProxy, &MessageAccessors::onlyStatisticsProxy,
     &MessageAccessors::onlyStatisticsProxyDesc},
    {&AppSettingProps::autoCheckUpdate, &MessageAccessors::autoCheckUpdate, &MessageAccessors::autoCheckUpdateDesc},
};

QList<ListItem *> buildRows(store::Store &store)
{
    QList<ListItem *> rows;
    for (const AppSwitch &entry : appSwitches) {
        // Copied out of the entry so that the lambdas hold the member pointers themselves; the
        // text is looked up on every call, in the language of that moment.
        const auto title = entry.title;
        const auto subtitle = entry.subtitle;
        rows << SettingRows::switchRow(
            store, appSettingProvider, entry.field, [title] { return (appLocalizations().*title)(); },
            SettingRows::Text([subtitle] { return (appLocalizations().*subtitle)(); }));
    }
    return rows;
}

QList<QWidget *> asWidgets(const QList<ListItem *> &rows)
{
    QList<QWidget *> widgets;
    for (ListItem *row : rows)
        widgets << row;
    return widgets;
}

} // namespace

ApplicationSettingView::ApplicationSettingView(store::Store &store, QWidget *parent)
    : ApplicationSettingView(buildRows(store), parent)
{
}

// `rows` is read for the base class and moved into `m_rows` afterwards, which holds because a base
// is built before the members.
ApplicationSettingView::ApplicationSettingView(QList<ListItem *> rows, QWidget *parent)
    : BaseScaffold(appLocalizations().application(), {}, generateListView(generateSection(asWidgets(rows))), parent),
      m_rows(std::move(rows))
{
    setObjectName(QStringLiteral("applicationSettingView"));
    connect(&localeNotifier(), &LocaleNotifier::changed, this,
            [this] { setTitle(appLocalizations().application()); });
}

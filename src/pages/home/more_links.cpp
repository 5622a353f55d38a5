/*
 * Filters the remote link and banner data down to what is shown, works out tile and strip sizes,
 * and opens the addresses. The functions keep no state between calls except the replaceable
 * opener, which openMoreLink asks before it turns to the desktop.
 */
#include "pages/home/more_links.h"

#include "common/common_print.h"
#include "common/html_content.h"
#include "l10n/app_localizations.h"
#include "providers/status_manager.h"
#include "state.h"
#include "widgets/style_tokens.h"

#include <QDesktopServices>
#include <QPointer>
#include <QWidget>
#include <algorithm>

// The limits are exclusive: 380 still gives three columns, 381 gives four.
int moreLinkColumns(double width)
{
    if (width > 1200)
        return 8;
    if (width > 900)
        return 7;
    if (width > 600)
        return 5;
    if (width > 380)
        return 4;
    return 3;
}

double moreLinkTileWidth(double width, int columns)
{
    // Keeps the division below from meeting zero. With 400 for four columns, three gaps of 8 leave
    // 376, so each tile is 94 wide.
    columns = std::max(1, columns);
    return (width - (columns - 1) * double(style::more::tileGap)) / columns;
}

QList<MoreLink> shownMoreLinks(const MoreLinkGroup &group)
{
    QList<MoreLink> shown;
    for (const MoreLink &link : group.list) {
        if (link.needConnected)
            shown.append(link);
    }
    return shown;
}

QList<MoreLinkGroup> shownMoreGroups(const MoreLinkConfig &config)
{
    QList<MoreLinkGroup> groups;
    for (const MoreLinkGroup &group : config.groups) {
        QList<MoreLink> links = shownMoreLinks(group);
        if (!links.isEmpty())
            groups.append(MoreLinkGroup{.name = group.name, .list = std::move(links)});
    }
    return groups;
}

QList<Carousel> carouselItemsOf(const std::optional<RemoteConfig> &config)
{
    QList<Carousel> items;
    if (!config)
        return items;
    for (const Carousel &banner : config->carousel) {
        if (!banner.carouselimages.isEmpty())
            items.append(banner);
    }
    return items;
}

int carouselStripHeight(int windowWidth)
{
    return windowWidth >= style::more::stripWideFrom ? style::more::stripHeight : style::more::stripNarrowHeight;
}

// Returned by reference to a function-local static, so assigning to the result replaces the opener
// for later calls.
std::function<bool(const QUrl &)> &moreLinkOpener()
{
    static std::function<bool(const QUrl &)> opener;
    return opener;
}

bool openMoreLink(const QString &link, QWidget *context, MessageTone tone)
{
    // Opening may run code that destroys the widget, so it is tracked and tested again before the
    // message.
    QPointer<QWidget> shown(context);
    // Strict mode makes a malformed address invalid instead of repairing it.
    const QUrl url(link.trimmed(), QUrl::StrictMode);
    QString reason;
    if (!isOpenableWebAddress(url)) {
        reason = QStringLiteral("not an http or https address with a host");
    } else {
        const auto &open = moreLinkOpener();
        if (open ? open(url) : QDesktopServices::openUrl(url))
            return true;
        reason = QStringLiteral("no application took it");
    }
    commonPrint().log(appLocalizations().unableToOpenLink() + QStringLiteral(": ") + reason);
    if (shown)
        showUnopenedLink(link.trimmed(), tone);
    return false;
}

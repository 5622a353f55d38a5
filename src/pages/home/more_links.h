#pragma once

#include "models/remote_config.h"
#include "providers/status_manager.h"

#include <QList>
#include <QString>
#include <QUrl>
#include <functional>
#include <optional>

class QWidget;

// What the More page makes of the remote configuration and the link configuration, and how it opens
// the addresses they carry.

// Tile columns for the width offered to a group's grid: above 1200 eight, above 900 seven, above 600
// five, above 380 four, else three.
int moreLinkColumns(double width);
// The width of one tile when `columns` share `width` with 8 between neighbours.
double moreLinkTileWidth(double width, int columns);

// The links a group shows: only those marked `needConnected`, in their order.
QList<MoreLink> shownMoreLinks(const MoreLinkGroup &group);
// The groups shown, each with its shown links; a group with none is left out.
QList<MoreLinkGroup> shownMoreGroups(const MoreLinkConfig &config);

// The banners of the configuration that have an image address, in their order.
QList<Carousel> carouselItemsOf(const std::optional<RemoteConfig> &config);
// The banner strip's height for the window's width.
int carouselStripHeight(int windowWidth);

// Hands addresses to the desktop's browser; tests replace it and restore it afterwards. Empty: the
// desktop's URL handler.
std::function<bool(const QUrl &)> &moreLinkOpener();

// Opens `link` when it is an absolute http or https address with a host and the desktop takes it;
// otherwise, while `context` exists, shows "Unable to open link" on the card of `tone`. True when it was
// opened. The log line of a failure never carries the address (it may hold a personal token).
bool openMoreLink(const QString &link, QWidget *context, MessageTone tone = MessageTone::plain);

/*
 * Makes the Feature panel's tiles and the sheets that two of them open. The switch tiles keep no
 * setting of their own: a flip travels from the switch through FeatureToggleCard's signal into a
 * store update, and a store watch sets the switch from the stored value. IntranetIpTile only reads
 * the store and swaps a spinner for a text. The tile frame is shared, and it ties each tile's
 * height to the theme's text scale.
 */
#include "pages/home/feature_tiles.h"

#include "common/color_ext.h"
#include "common/constant.h"
#include "l10n/app_localizations.h"
#include "pages/home/user_subscription_card_kit.h"
#include "pages/tools/network_items.h"
#include "pages/tools/settings_row.h"
#include "providers/app_state.h"
#include "providers/config.h"
#include "widgets/fade_box.h"
#include "widgets/icon.h"
#include "widgets/list_item_controls.h"
#include "widgets/list_section.h"
#include "widgets/sheet_scaffold.h"
#include "widgets/style_tokens.h"
#include "widgets/tooltip_text.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QPointer>
#include <cmath>

namespace {

// Rounds to the nearest whole pixel, where a bare cast would cut the fraction: 90.6 becomes 91,
// not 90.
int tileHeight()
{
    return int(std::lround(getWidgetHeight(1, style::Theme::current().textScale())));
}

// A tile one row high holding `card`, following the text scale.
void frameTile(QWidget *tile, QWidget *card)
{
    auto *column = new QVBoxLayout(tile);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(card);
    tile->setFixedHeight(tileHeight());
    // With the tile as context the connection ends when the tile is deleted, so the captured
    // pointer is not used after that.
    QObject::connect(&style::Theme::current(), &style::Theme::changed, tile,
                     [tile] { tile->setFixedHeight(tileHeight()); });
}

// A sheet with one untitled section of `rows`.
void showRowsSheet(QWidget *anchor, store::Store &store, std::function<QString()> title,
                   std::function<QList<QWidget *>(store::Store &)> rows)
{
    // Title and row builder are copied into the lambda because they must last beyond this call;
    // the store is held by reference and has to outlive the sheet. The rows are built inside the
    // lambda, so a new sheet gets new row widgets.
    auto showing = showSheet(anchor, store, [&store, title, rows](SheetType type) -> QWidget * {
        QWidget *body = settings_row::listBody(generateSection(rows(store), QString(), true));
        return settings_row::page(type, title, body);
    });
    // The task is dropped, not awaited: this function returns while the sheet may still be open.
    Q_UNUSED(showing);
}

} // namespace

// Created on the first call, and returned by reference so that callers can assign the factories in
// place.
FeatureTileFactories &featureTileFactories()
{
    static FeatureTileFactories factories;
    return factories;
}

// The card only reports a flip and never writes a setting; whoever makes the tile connects toggled
// to the store. An `onTap` can also be set afterwards through card(), as the two tile makers below
// do.
FeatureToggleCard::FeatureToggleCard(Info info, std::function<void()> onTap, QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("featureToggleCard"));
    auto *body = new QWidget;
    auto *row = new QHBoxLayout(body);
    row->setContentsMargins(12, 2, 8, 8);
    row->addStretch(1);
    m_switch = new CommonSwitch(false, body);
    row->addWidget(m_switch, 0, Qt::AlignRight | Qt::AlignBottom);
    connect(m_switch, &CommonSwitch::toggled, this, &FeatureToggleCard::toggled);
    CommonCardOptions options;
    options.info = std::move(info);
    options.onPressed = std::move(onTap);
    options.child = body;
    options.type = CommonCardType::plain;
    m_card = new CommonCard(std::move(options));
    frameTile(this, m_card);
}

FeatureToggleCard *makeTunTile(store::Store &store, QWidget *parent)
{
    auto *tile = new FeatureToggleCard(Info{appLocalizations().tun(), materialIcon(Icons::stacked_line_chart)},
                                       {}, parent);
    tile->setObjectName(QStringLiteral("tunTile"));
    QPointer<FeatureToggleCard> self(tile);
    // Set after construction because the handler needs the finished tile as the sheet's anchor.
    // The guarded pointer turns null when the tile is deleted, and a tap then does nothing.
    tile->card()->setOnPressed([self, &store] {
        if (self)
            showTunSheet(self, store);
    });
    // Watches the one flag instead of the whole config. The callback holds a plain pointer to the
    // tile, so the subscription is tied to the tile's lifetime.
    store::tieTo(tile, store.watch(store::select(patchClashConfigProvider,
                                                 [](const ClashConfig &c) { return c.tun.enable; }),
                                   [tile](bool on) { tile->toggle()->setValue(on); }));
    QObject::connect(tile, &FeatureToggleCard::toggled, tile, [&store](bool next) {
        // The update gets the config by value, changes one field and hands the rest back as it
        // was, so other settings written in the meantime are kept.
        store.notifier(patchClashConfigProvider).update([next](ClashConfig config) {
            config.tun.enable = next;
            return config;
        });
    });
    return tile;
}

FeatureToggleCard *makeSystemProxyTile(store::Store &store, QWidget *parent)
{
    auto *tile = new FeatureToggleCard(Info{appLocalizations().systemProxy(), materialIcon(Icons::shuffle)},
                                       {}, parent);
    tile->setObjectName(QStringLiteral("systemProxyTile"));
    QPointer<FeatureToggleCard> self(tile);
    tile->card()->setOnPressed([self, &store] {
        if (self)
            showSystemProxySheet(self, store);
    });
    // Same round trip as in makeTunTile, but the flag is a direct member of the props, so a member
    // pointer serves as the selector.
    store::tieTo(tile, store.watch(store::select(networkSettingProvider, &NetworkProps::systemProxy),
                                   [tile](bool on) { tile->toggle()->setValue(on); }));
    QObject::connect(tile, &FeatureToggleCard::toggled, tile, [&store](bool next) {
        store.notifier(networkSettingProvider).update([next](NetworkProps props) {
            props.systemProxy = next;
            return props;
        });
    });
    return tile;
}

void showTunSheet(QWidget *anchor, store::Store &store)
{
    showRowsSheet(
        anchor, store, [] { return appLocalizations().tun(); },
        [](store::Store &s) {
            return QList<QWidget *>{tunItem(s), tunStackItem(s)};
        });
}

void showSystemProxySheet(QWidget *anchor, store::Store &store)
{
    showRowsSheet(
        anchor, store, [] { return appLocalizations().systemProxy(); },
        [](store::Store &s) {
            return QList<QWidget *>{systemProxyItem(s), bypassDomainItem(s)};
        });
}

IntranetIpTile::IntranetIpTile(store::Store &store, QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("intranetIpTile"));
    auto *body = new QWidget;
    auto *row = new QHBoxLayout(body);
    row->setContentsMargins(12, 2, 12, 10);
    m_box = new FadeThroughBox(body, Qt::AlignBottom | Qt::AlignLeft);
    row->addWidget(m_box, 1);
    CommonCardOptions options;
    options.info = Info{appLocalizations().intranetIP(), materialIcon(Icons::devices)};
    // Pressing shows the card's feedback and does nothing else.
    options.onPressed = [] {};
    options.child = body;
    options.type = CommonCardType::plain;
    m_card = new CommonCard(std::move(options));
    frameTile(this, m_card);
    // A missing optional means the lookup is still running, while an empty string means it ended
    // without an address; showAddress depends on that difference.
    store::tieTo(this, store.watch(localIpProvider,
                                   [this](const std::optional<QString> &address) { showAddress(address); }));
    // "No network" follows the language.
    connect(&localeNotifier(), &LocaleNotifier::changed, this,
            [this, &store] { showAddress(store.read(localIpProvider)); });
}

void IntranetIpTile::showAddress(const std::optional<QString> &address)
{
    if (!address) {
        auto *spinner = new HomeCardSpinner(16, 2);
        spinner->setFixedSize(16, 16);
        m_box->setChild(spinner, QStringLiteral("loading"));
        return;
    }
    const QString text = address->isEmpty() ? appLocalizations().noNetwork() : *address;
    // The child's type tells which state is showing. If a text is already there, only its words
    // change and the box is not given a new child; after the spinner the cast gives null and a new
    // label is made below.
    if (auto *shown = qobject_cast<TooltipText *>(m_box->child())) {
        shown->setText(text);
        return;
    }
    // The medium body style made lighter and a size larger: on-surface at 80 %, 15 px.
    auto *shown = new TooltipText(text, style::TextRole::bodyMedium, 1);
    shown->setSizeAdjust(1);
    // The label is given a fixed colour, so it has to be set once now and again on each theme
    // change. The label is the connection's context, so the connection goes when the label is
    // deleted.
    const auto tint = [shown] {
        shown->setColor(ColorExtension::opacity80(style::Theme::current().colors().onSurface));
    };
    tint();
    connect(&style::Theme::current(), &style::Theme::changed, shown, tint);
    m_box->setChild(shown, QStringLiteral("ip"));
}

QString IntranetIpTile::stateKey() const
{
    return m_box->key();
}

// Read from the box's current child, not from a stored copy; the spinner fails the cast, which
// gives the empty string.
QString IntranetIpTile::text() const
{
    const auto *shown = qobject_cast<TooltipText *>(m_box->child());
    return shown ? shown->text() : QString();
}

// Needs no store: the name in `info` is copied into the card once and is not updated here when the
// language changes.
QWidget *makePlaceholderFeatureTile(const Info &info, QWidget *parent)
{
    auto *tile = new QWidget(parent);
    tile->setObjectName(QStringLiteral("featurePlaceholderTile"));
    CommonCardOptions options;
    options.info = info;
    options.onPressed = [] {};
    options.child = new QWidget;
    options.type = CommonCardType::plain;
    frameTile(tile, new CommonCard(std::move(options)));
    return tile;
}

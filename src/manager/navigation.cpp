/*
 * Builds the list of top-level pages, decides from settings and remote configuration where each is
 * offered, and narrows the list to a view width. computeNavigationItemsState reads the providers
 * and hands the flags to getItems, which writes each decision into an item's mode list.
 * currentItems then picks the items of one mode, and navigationStateOf adds the index of the page
 * shown. Page builders sit in one process-wide map that is read while a list is built. The
 * NavigationExt functions work from their arguments alone, so they can be called without a store.
 */
#include "manager/navigation.h"

#include "l10n/app_localizations.h"
#include "models/record_support.h"
#include "providers/config.h"
#include "providers/derived_state.h"
#include "providers/shell_state.h"
#include "widgets/icon.h"
#include "widgets/style_tokens.h"

#include <QMap>
#include <QPainter>
#include <QWidget>
#include <algorithm>
#include <cmath>

namespace {

// A local static is created on first use, so a registration made while other static objects are
// being set up still finds the map ready.
QMap<PageLabel, PageBuilder> &registeredBuilders()
{
    static QMap<PageLabel, PageBuilder> builders;
    return builders;
}

// A page that is not built yet: its title, centred.
class PlaceholderPage : public QWidget
{
  public:
    PlaceholderPage(PageLabel label, QWidget *parent) : QWidget(parent), m_label(label)
    {
        setObjectName(QStringLiteral("placeholder_") + qName(label));
        // Title, font and colours are read at paint time, so a repaint is all that a theme or
        // language change needs.
        connect(&style::Theme::current(), &style::Theme::changed, this, qOverload<>(&QWidget::update));
        connect(&localeNotifier(), &LocaleNotifier::changed, this, qOverload<>(&QWidget::update));
    }

    QString title() const { return Navigation::pageTitle(m_label); }

  protected:
    void paintEvent(QPaintEvent *) override
    {
        const style::Theme &theme = style::Theme::current();
        QPainter painter(this);
        painter.fillRect(rect(), theme.colors().surface);
        painter.setFont(theme.font(style::TextRole::titleLarge));
        painter.setPen(theme.colors().onSurfaceVariant);
        painter.drawText(rect(), Qt::AlignCenter | Qt::TextSingleLine, title());
    }

  private:
    PageLabel m_label;
};

QString modesText(const QList<NavigationItemMode> &modes)
{
    return record_text::textOf(modes);
}

} // namespace

QIcon navigationIcon(NavigationIcon icon)
{
    switch (icon) {
    case NavigationIcon::bolt:
        return materialIcon(Icons::bolt);
    case NavigationIcon::storage:
        return materialIcon(Icons::storage);
    case NavigationIcon::insect:
        return materialIcon(Icons::bug_report);
    case NavigationIcon::storefront:
        return materialIcon(Icons::storefront);
    case NavigationIcon::compass:
        return materialIcon(Icons::explore);
    case NavigationIcon::person:
        return materialIcon(Icons::person);
    }
    // Reached only by a value outside the enumerators. With no default case, the compiler can warn
    // when a new enumerator is left out above.
    return materialIcon(Icons::bolt);
}

// List and state comparisons go through this, so two lists that differ only in their builders
// count as equal and NavigationBinder does not announce the second.
bool NavigationItem::operator==(const NavigationItem &other) const
{
    return icon == other.icon && label == other.label && description == other.description &&
           keep == other.keep && path == other.path && modes == other.modes;
}

QString textForm(const NavigationItem &item)
{
    using record_text::textOf;
    return QStringLiteral("NavigationItem(icon: ") + textOf(item.icon) + QStringLiteral(", label: ") +
           textOf(item.label) + QStringLiteral(", description: ") + textOf(item.description) +
           QStringLiteral(", builder: Closure, keep: ") + textOf(item.keep) + QStringLiteral(", path: ") +
           textOf(item.path) + QStringLiteral(", modes: ") + modesText(item.modes) + QStringLiteral(")");
}

QString textForm(const NavigationItemsState &state)
{
    return QStringLiteral("NavigationItemsState(value: ") + record_text::textOf(state.value) +
           QStringLiteral(")");
}

QString textForm(const NavigationState &state)
{
    using record_text::textOf;
    return QStringLiteral("NavigationState(pageLabel: ") + textOf(state.pageLabel) +
           QStringLiteral(", navigationItems: ") + textOf(state.navigationItems) +
           QStringLiteral(", viewMode: ") + textOf(state.viewMode) + QStringLiteral(", locale: ") +
           textOf(state.locale) + QStringLiteral(", currentIndex: ") + textOf(state.currentIndex) +
           QStringLiteral(")");
}

QList<NavigationItem> Navigation::getItems(bool openLogs, bool hasMore, bool hasStore)
{
    using Mode = NavigationItemMode;
    // The builder is looked up now and copied into the item, so a list built earlier keeps the
    // builder it got then.
    auto item = [](NavigationIcon icon, PageLabel label, std::optional<QString> description,
                   QList<NavigationItemMode> modes) {
        return NavigationItem{
            .icon = icon,
            .label = label,
            .description = std::move(description),
            .builder = pageBuilder(label),
            .keep = true,
            .path = std::nullopt,
            .modes = std::move(modes),
        };
    };
    // The flags change only mode lists. For example, getItems(false, false, true) at a width of
    // 800 leaves dashboard, plans and profile after currentItems. Resources carries only the more
    // mode, which modeForWidth does not return, so currentItems leaves it out at every width.
    return {
        item(NavigationIcon::bolt, PageLabel::dashboard, std::nullopt, {Mode::mobile, Mode::desktop}),
        item(NavigationIcon::storage, PageLabel::resources, QStringLiteral("resourcesDesc"), {Mode::more}),
        item(NavigationIcon::insect, PageLabel::logs, QStringLiteral("logsDesc"),
             openLogs ? QList<Mode>{Mode::desktop, Mode::more} : QList<Mode>{}),
        item(NavigationIcon::storefront, PageLabel::plans, QStringLiteral("plansDesc"),
             hasStore ? QList<Mode>{Mode::desktop, Mode::mobile} : QList<Mode>{}),
        item(NavigationIcon::compass, PageLabel::more, QStringLiteral("moreDesc"),
             hasMore ? QList<Mode>{Mode::desktop, Mode::mobile} : QList<Mode>{}),
        item(NavigationIcon::person, PageLabel::profile, QStringLiteral("profileDesc"),
             {Mode::desktop, Mode::mobile}),
    };
}

void Navigation::setPageBuilder(PageLabel label, PageBuilder builder)
{
    // Replaces an earlier builder for the same label: the last registration wins.
    registeredBuilders().insert(label, std::move(builder));
}

PageBuilder Navigation::pageBuilder(PageLabel label)
{
    // constFind leaves the map unchanged when nothing is registered, where operator[] would add an
    // empty builder.
    if (const auto it = registeredBuilders().constFind(label); it != registeredBuilders().cend())
        return *it;
    return [label](QWidget *parent) -> QWidget * { return new PlaceholderPage(label, parent); };
}

QString Navigation::pageTitle(PageLabel label)
{
    // The enumerator's name doubles as the message key, so renaming a label changes which message
    // is looked up.
    return currentAppLocalizations().lookup(qName(label));
}

namespace NavigationExt {

RemoteFlags remoteFlags(bool hasConfig, const QString &moreText, const QList<QString> &carouselImages,
                        std::optional<int> storeFlag)
{
    RemoteFlags flags;
    if (hasConfig) {
        const bool anyImage = std::any_of(carouselImages.cbegin(), carouselImages.cend(),
                                          [](const QString &url) { return !url.isEmpty(); });
        // Empty entries do not count: with an empty text, the images {"", "a.png"} give true and
        // {""} gives false.
        flags.hasMore = !moreText.isEmpty() || anyImage;
        // A missing flag is read as 1, so only an explicit 0 turns the store off.
        flags.hasStore = storeFlag.value_or(1) != 0;
    }
    return flags;
}

NavigationItemMode modeForWidth(double viewWidth)
{
    // The limit itself is mobile: 600 gives mobile, 600.5 gives desktop.
    return viewWidth > 600 ? NavigationItemMode::desktop : NavigationItemMode::mobile;
}

QList<NavigationItem> currentItems(const QList<NavigationItem> &items, double viewWidth)
{
    // The input order is kept. Positions in this result, not in the full list, are what
    // currentIndex and the side bar count in.
    const NavigationItemMode mode = modeForWidth(viewWidth);
    QList<NavigationItem> result;
    for (const NavigationItem &item : items) {
        if (item.modes.contains(mode))
            result.append(item);
    }
    return result;
}

int currentIndex(const QList<NavigationItem> &currentItems, PageLabel label)
{
    // The index must be signed: an empty list starts at -1 and skips the loop. The 0 returned then
    // is not a valid position, so callers check the size before using it.
    for (qsizetype i = currentItems.size() - 1; i >= 0; --i) {
        if (currentItems.at(i).label == label)
            return int(i);
    }
    return 0;
}

// The label is kept even when no current item shows it. If the logs page is open and the width
// drops to 600, pageLabel stays logs while currentIndex falls back to 0, the dashboard.
NavigationState navigationStateOf(PageLabel pageLabel, const QList<NavigationItem> &currentItems,
                                  ViewMode viewMode, const std::optional<QString> &locale)
{
    return NavigationState{
        .pageLabel = pageLabel,
        .navigationItems = currentItems,
        .viewMode = viewMode,
        .locale = locale,
        .currentIndex = currentIndex(currentItems, pageLabel),
    };
}

} // namespace NavigationExt

// Only the label in the store changes here; NavigationBinder and NavigationPageHost watch that
// provider and follow it.
void NavigationAction::toPage(PageLabel label)
{
    m_ref.store().notifier(currentPageLabelProvider).setValue(label);
}

// This is a flag, not a count: one unBackBlock clears it however many calls came before.
void NavigationAction::backBlock()
{
    m_ref.store().notifier(backBlockProvider).setValue(true);
}

void NavigationAction::unBackBlock()
{
    m_ref.store().notifier(backBlockProvider).setValue(false);
}

NavigationItemsState computeNavigationItemsState(store::WatchRef &ref)
{
    const bool openLogs = ref.watch(store::select(appSettingProvider, &AppSettingProps::openLogs));
    // Watched so the list is offered afresh when the first profile arrives or the last one goes.
    ref.watch(
        store::select(profilesProvider, [](const QList<Profile> &profiles) { return profiles.isEmpty(); }));
    // The selector reduces the configuration to two comparable flags, so replacing one non-empty
    // image with another gives an equal result.
    const NavigationExt::RemoteFlags flags = ref.watch(
        store::select(remoteConfigProvider, [](const std::optional<RemoteConfig> &config) {
            if (!config)
                return NavigationExt::remoteFlags(false, QString(), {}, std::nullopt);
            QList<QString> images;
            for (const Carousel &banner : config->carousel)
                images.append(banner.carouselimages);
            return NavigationExt::remoteFlags(true, config->more, images, config->store);
        }));
    return NavigationItemsState{Navigation::getItems(openLogs, flags.hasMore, flags.hasStore)};
}

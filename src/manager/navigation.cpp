#include "manager/navigation.h"

#include "l10n/app_localizations.h"
#include "models/record_support.h"
#include "providers/config.h"
#include "providers/derived_state.h"
#include "providers/shell_state.h"
#include "widgets/style_tokens.h"

#include <QMap>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QWidget>
#include <algorithm>
#include <cmath>

namespace {

// Symbols on a 24-unit grid, stroked (the side bar tints the result).
void paintSymbol(QPainter &painter, NavigationIcon icon)
{
    QPen pen(Qt::black, 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    switch (icon) {
    case NavigationIcon::bolt: {
        QPainterPath bolt;
        bolt.moveTo(13.5, 2.5);
        bolt.lineTo(5, 13.5);
        bolt.lineTo(11.5, 13.5);
        bolt.lineTo(10.5, 21.5);
        bolt.lineTo(19, 10.5);
        bolt.lineTo(12.5, 10.5);
        bolt.closeSubpath();
        painter.setBrush(Qt::black);
        painter.drawPath(bolt);
        break;
    }
    case NavigationIcon::storage:
        for (int row = 0; row < 3; ++row) {
            const QRectF slot(3.5, 4 + row * 5.8, 17, 4.6);
            painter.drawRoundedRect(slot, 1, 1);
            painter.drawPoint(QPointF(6.5, slot.center().y()));
        }
        break;
    case NavigationIcon::insect:
        painter.drawEllipse(QRectF(7.5, 8, 9, 12));
        painter.drawEllipse(QRectF(9.5, 4, 5, 4));
        painter.drawLine(QPointF(12, 10), QPointF(12, 19));
        painter.drawLine(QPointF(7.5, 12), QPointF(3.5, 10.5));
        painter.drawLine(QPointF(7.5, 16), QPointF(3.5, 17.5));
        painter.drawLine(QPointF(16.5, 12), QPointF(20.5, 10.5));
        painter.drawLine(QPointF(16.5, 16), QPointF(20.5, 17.5));
        painter.drawLine(QPointF(10.5, 4.5), QPointF(8.5, 2.5));
        painter.drawLine(QPointF(13.5, 4.5), QPointF(15.5, 2.5));
        break;
    case NavigationIcon::storefront: {
        QPainterPath awning;
        awning.moveTo(3.5, 9);
        awning.lineTo(5, 4);
        awning.lineTo(19, 4);
        awning.lineTo(20.5, 9);
        awning.closeSubpath();
        painter.drawPath(awning);
        painter.drawLine(QPointF(9, 4), QPointF(8.5, 9));
        painter.drawLine(QPointF(15, 4), QPointF(15.5, 9));
        painter.drawRect(QRectF(5, 9, 14, 11));
        painter.drawRect(QRectF(10, 14, 4, 6));
        break;
    }
    case NavigationIcon::compass: {
        painter.drawEllipse(QRectF(3, 3, 18, 18));
        QPainterPath needle;
        needle.moveTo(15.5, 8.5);
        needle.lineTo(13.2, 13.2);
        needle.lineTo(8.5, 15.5);
        needle.lineTo(10.8, 10.8);
        needle.closeSubpath();
        painter.setBrush(Qt::black);
        painter.drawPath(needle);
        break;
    }
    case NavigationIcon::person:
        painter.drawEllipse(QRectF(8, 3.5, 8, 8));
        painter.drawArc(QRectF(4, 13.5, 16, 14), 0, 180 * 16);
        painter.drawLine(QPointF(4, 20.5), QPointF(20, 20.5));
        break;
    }
}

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
    QIcon result;
    for (const int side : {24, 48}) {
        QPixmap pixmap(side, side);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.scale(side / 24.0, side / 24.0);
        paintSymbol(painter, icon);
        painter.end();
        result.addPixmap(pixmap);
    }
    return result;
}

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
    registeredBuilders().insert(label, std::move(builder));
}

PageBuilder Navigation::pageBuilder(PageLabel label)
{
    if (const auto it = registeredBuilders().constFind(label); it != registeredBuilders().cend())
        return *it;
    return [label](QWidget *parent) -> QWidget * { return new PlaceholderPage(label, parent); };
}

QString Navigation::pageTitle(PageLabel label)
{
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
        flags.hasMore = !moreText.isEmpty() || anyImage;
        flags.hasStore = storeFlag.value_or(1) != 0;
    }
    return flags;
}

NavigationItemMode modeForWidth(double viewWidth)
{
    return viewWidth > 600 ? NavigationItemMode::desktop : NavigationItemMode::mobile;
}

QList<NavigationItem> currentItems(const QList<NavigationItem> &items, double viewWidth)
{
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
    for (qsizetype i = currentItems.size() - 1; i >= 0; --i) {
        if (currentItems.at(i).label == label)
            return int(i);
    }
    return 0;
}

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

void NavigationAction::toPage(PageLabel label)
{
    m_ref.store().notifier(currentPageLabelProvider).setValue(label);
}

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

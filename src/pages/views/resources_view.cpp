/*
 * Builds the settings page for geodata files: an automatic-update switch, an update interval, and
 * one row per resource with its URL, file size and age. Each row watches the store for its URL and
 * its updating flag, keeps both in fields, and rebuilds its chips when either changes. A rebuild
 * also starts a file check on a worker thread, whose result reaches the label only if no newer
 * check has begun. Edits go the other way: dialog text is checked by the rules at the top, then
 * written through the store, whose watchers refresh the widgets.
 */
#include "pages/views/resources_view.h"

#include "common/app_path.h"
#include "common/clock.h"
#include "common/date_time_ext.h"
#include "common/num_ext.h"
#include "common/string_ext.h"
#include "l10n/app_localizations.h"
#include "pages/tools/settings_row.h"
#include "pages/views/setting_rows.h"
#include "providers/app_state.h"
#include "providers/config.h"
#include "providers/geo_resource_action.h"
#include "state.h"
#include "widgets/chip.h"
#include "widgets/flow_layout.h"
#include "widgets/icon.h"
#include "widgets/input_dialog.h"
#include "widgets/list_item.h"
#include "widgets/list_section.h"
#include "widgets/page_scroll_area.h"
#include "widgets/style_tokens.h"
#include "widgets/theme_follow.h"

#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>
#include <QCoro/QCoroFuture>
#include <cmath>
#include <stdexcept>

using namespace std::chrono_literals;

// ---- ResourcesRules ---------------------------------------------------------------------------------

namespace ResourcesRules {

// Returns the message to show, or nullopt when the text is acceptable. The checks run from general
// to specific, so each bad input gets its own message: "" the empty tip, "1.5" the number tip, "0"
// the interval tip, while "24" passes.
std::optional<QString> validateInterval(const QString &text)
{
    const AppLocalizations &l = appLocalizations();
    if (text.isEmpty())
        return l.emptyTip(l.interval());
    bool ok = false;
    const qlonglong value = text.toLongLong(&ok, 10);
    if (!ok)
        return l.numberTip(l.interval());
    if (value <= 0)
        return l.geoAutoUpdateIntervalTip();
    return std::nullopt;
}

// Turns the dialog's result into hours, where nullopt means that the stored interval stays as it
// is. That covers a missing text, text that does not parse as an int, and values below 1: "24"
// gives 24, "0" and "abc" give nullopt. The sign is tested here too, so a caller that skipped
// validation still cannot store zero or a negative number.
std::optional<int> intervalToStore(const std::optional<QString> &text)
{
    if (!text)
        return std::nullopt;
    bool ok = false;
    const int value = text->toInt(&ok, 10);
    if (!ok || value <= 0)
        return std::nullopt;
    return value;
}

// Returns the message to show, or nullopt for an acceptable URL. The tips are built without a
// field label, and trimming drops any blank that this leaves at either end.
std::optional<QString> validateUrl(const QString &text)
{
    const AppLocalizations &l = appLocalizations();
    if (text.isEmpty())
        return l.emptyTip(QString()).trimmed();
    if (!StringExtension::isUrl(text))
        return l.urlTip(QString()).trimmed();
    return std::nullopt;
}

// Gives the name under which a row looks for its file in the home directory, so it has to match
// the name on disk exactly. MMDB and GEOIP share a base name and differ only in the extension.
QString fileName(GeoResource resource)
{
    switch (resource) {
    case GeoResource::MMDB:
        return QStringLiteral("GEOIP.metadb");
    case GeoResource::ASN:
        return QStringLiteral("ASN.mmdb");
    case GeoResource::GEOIP:
        return QStringLiteral("GEOIP.dat");
    case GeoResource::GEOSITE:
        return QStringLiteral("GEOSITE.dat");
    }
    // Reached only by a value outside the cases above. The switch has no default, which lets
    // compilers that check enum switches warn when a new enumerator is not handled.
    return {};
}

// Yields nullopt for a missing path, a directory or an unreadable file, so the caller has one case
// for "nothing to show". It runs on a worker thread and therefore uses only its argument, no
// widget or store.
std::optional<FileInfo> readFileInfo(const QString &path)
{
    const QFileInfo file(path);
    if (!file.exists() || !file.isFile() || !file.isReadable())
        return std::nullopt;
    return FileInfo{.size = file.size(), .lastModified = file.lastModified()};
}

// Joins the size and the age into one line, with a dot between them. The age is measured from
// `now`, so the same inputs give the same text whenever it is called.
QString describe(const FileInfo &info, const QDateTime &now)
{
    const AppLocalizations &l = appLocalizations();
    const TrafficShow size = NumExt::traffic(double(info.size));
    // The lambdas hold `l` by reference, which is fine while `texts` stays local to this call;
    // keeping them longer would need a copy. Designated initialisers must follow the order in
    // which AgeTexts declares its fields.
    const AgeTexts texts{
        .yearsAgo = [&l](qint64 n) { return l.yearsAgo(int(n)); },
        .monthsAgo = [&l](qint64 n) { return l.monthsAgo(int(n)); },
        .daysAgo = [&l](qint64 n) { return l.daysAgo(int(n)); },
        .hoursAgo = [&l](qint64 n) { return l.hoursAgo(int(n)); },
        .minutesAgo = [&l](qint64 n) { return l.minutesAgo(int(n)); },
        .justNow = l.justNow(),
    };
    return size.value + size.unit + QStringLiteral("  ·  ") +
           DateTimeExtension::lastUpdateTimeDesc(info.lastModified, texts, now);
}

} // namespace ResourcesRules

// ---- ProgressCircle ---------------------------------------------------------------------------------

struct ProgressCircle::Spin
{
    Timer timer;
};

ProgressCircle::ProgressCircle(QWidget *parent) : QWidget(parent), m_spin(std::make_unique<Spin>())
{
    setObjectName(QStringLiteral("progressCircle"));
    setFixedSize(20, 20);
}

// Defaulted here and not in the class, because deleting the owned Spin needs its complete type.
ProgressCircle::~ProgressCircle() = default;

// Runs the animation only while the widget is shown. Each tick adds 30 degrees, so a full turn
// takes 12 ticks of 50 ms, or 600 ms; at 330 the modulo brings the angle back to 0.
void ProgressCircle::showEvent(QShowEvent *)
{
    m_spin->timer = appClock().startRepeating(50ms, [this] {
        m_angle = (m_angle + 30) % 360;
        update();
    });
}

// Stops the ticks as soon as the circle is hidden. GeoResourceRow::rebuild relies on this: it
// hides a replaced circle first and leaves the deletion to the event loop.
void ProgressCircle::hideEvent(QHideEvent *)
{
    m_spin->timer.cancel();
}

void ProgressCircle::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The colour is read at each paint, so a theme change shows at the next tick.
    p.setPen(QPen(style::Theme::current().colors().primary, 2.5, Qt::SolidLine, Qt::RoundCap));
    // Qt measures arcs in sixteenths of a degree, counter-clockwise. The negative start therefore
    // turns the arc clockwise: an angle of 30 starts at -480, and the span of 4320 is three
    // quarters of a circle. The inset of 3 leaves room for the half of the 2.5 wide pen that lies
    // outside the path.
    p.drawArc(QRectF(rect()).adjusted(3, 3, -3, -3), -m_angle * 16, 270 * 16);
}

// ---- GeoResourceRow ---------------------------------------------------------------------------------

namespace {

// Plain text format shows a URL or name literally, even when it contains characters that Qt would
// otherwise take for rich text.
QLabel *plainLabel(style::TextRole role, QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setFont(style::Theme::current().font(role));
    return label;
}

} // namespace

// Creates the labels and an empty chip area once; what changes later is filled in by rebuild. Both
// watches store their value in a field before calling it, since rebuild reads only the fields.
GeoResourceRow::GeoResourceRow(store::Store &store, GeoResource resource, QWidget *parent)
    : QWidget(parent), m_store(store), m_resource(resource)
{
    setObjectName(QStringLiteral("geoResource_") + qName(resource));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(16, 12, 16, 12);
    column->setSpacing(4);
    m_title = plainLabel(style::TextRole::titleMedium, this);
    m_title->setText(qName(resource));
    column->addWidget(m_title);
    m_fileLine = plainLabel(style::TextRole::bodyMedium, this);
    m_fileLine->setObjectName(QStringLiteral("geoFileLine"));
    // The line keeps the height of one line of text, with or without its text.
    m_fileLine->setFixedHeight(int(std::ceil(style::Theme::current().lineHeight(style::TextRole::bodyMedium))));
    column->addWidget(m_fileLine);
    m_url = plainLabel(style::TextRole::bodyMedium, this);
    m_url->setObjectName(QStringLiteral("geoUrl"));
    m_url->setWordWrap(true);
    // The colour is looked up inside the callback, so each run takes it from the theme current at
    // that moment.
    applyWithTheme(m_url, [this] {
        QPalette urlPalette = m_url->palette();
        urlPalette.setColor(QPalette::WindowText, style::Theme::current().colors().onSurfaceVariant);
        m_url->setPalette(urlPalette);
    });
    column->addWidget(m_url);
    m_actions = new QWidget(this);
    auto *flow = new FlowLayout(m_actions);
    flow->setContentsMargins(0, 4, 0, 0);
    column->addWidget(m_actions);

    // The callbacks hold a guarded pointer, so one that runs after the row is gone returns without
    // touching it.
    QPointer<GeoResourceRow> self(this);
    store::tieTo(this, m_store.watch(isUpdatingProvider(GeoResourceExt::updatingKey(resource)), [self](bool updating) {
                     if (!self)
                         return;
                     self->m_updating = updating;
                     self->rebuild();
                 }));
    store::tieTo(this, m_store.watch(store::select(patchClashConfigProvider,
                                                   [resource](const ClashConfig &config) {
                                                       return config.geoXUrl.value(resource);
                                                   }),
                                     [self](const std::optional<QString> &url) {
                                         if (!self)
                                             return;
                                         self->m_currentUrl = url;
                                         self->rebuild();
                                     }));
    // The chip texts are set when the chips are created, so a language change needs a full
    // rebuild.
    connect(&localeNotifier(), &LocaleNotifier::changed, this, [this] { rebuild(); });
}

// Brings the row in line with m_currentUrl and m_updating. Without a URL the row is hidden and
// nothing else is touched; otherwise the chips are replaced as a whole, so it may be called any
// number of times.
void GeoResourceRow::rebuild()
{
    setVisible(m_currentUrl.has_value());
    if (!m_currentUrl)
        return;
    m_url->setText(*m_currentUrl);
    QLayout *flow = m_actions->layout();
    // takeAt hands the layout item over to the caller, hence the delete below. Deleting the item
    // does not delete its widget, which is dealt with separately.
    while (QLayoutItem *item = flow->takeAt(0)) {
        if (QWidget *old = item->widget()) {
            old->hide();
            // Deletion is deferred because a rebuild can be triggered from within a chip's own
            // click handler, and destroying the chip there would pull it out from under the
            // running call.
            old->deleteLater();
        }
        delete item;
    }
    const AppLocalizations &l = appLocalizations();
    m_edit = new CommonChip(l.edit(), [this] { updateUrl(); }, ChipType::action, materialIcon(Icons::edit));
    m_edit->setObjectName(QStringLiteral("geoEditChip"));
    flow->addWidget(m_edit);
    if (m_updating) {
        // Either the sync chip or the circle exists, never both. The pointer to the other is
        // cleared so that it does not keep pointing to a widget deleted above.
        m_sync = nullptr;
        m_progress = new ProgressCircle;
        flow->addWidget(m_progress);
    } else {
        m_progress = nullptr;
        m_sync = new CommonChip(l.sync(), [this] { handleUpdateGeoDataItem(); }, ChipType::action,
                                materialIcon(Icons::sync));
        m_sync->setObjectName(QStringLiteral("geoSyncChip"));
        flow->addWidget(m_sync);
    }
    // Size and age follow every rebuild, so they show a finished update.
    readFileInfo();
}

// Reads size and age off the UI thread and then fills the file line. The caller does not wait, so
// several reads can overlap and the newest one wins.
QCoro::Task<> GeoResourceRow::readFileInfo()
{
    QPointer<GeoResourceRow> self(this);
    // Each read remembers its own number. If a second rebuild raises the counter from 1 to 2 while
    // the first read is running, the first finds 1 != 2 on resuming and leaves the label alone.
    const quint64 generation = ++m_readGeneration;
    // The path is worked out before the worker starts and is captured by value, so the worker
    // never touches the row.
    const QString path = QDir(appPath().homeDirPath()).filePath(ResourcesRules::fileName(m_resource));
    // The worker's future is held first: a temporary lambda inside the awaited expression would be
    // destroyed twice by the compiler's coroutine lowering.
    QFuture<std::optional<FileInfo>> reading =
        QtConcurrent::run([path] { return ResourcesRules::readFileInfo(path); });
    const std::optional<FileInfo> info = co_await reading;
    // The row may have been deleted during the wait, so `self` is tested before the counter, which
    // is a member.
    if (!self || generation != m_readGeneration)
        co_return;
    // A file that could not be read clears the line; it still counts as a finished read and is
    // signalled.
    m_fileLine->setText(info ? ResourcesRules::describe(*info) : QString());
    ++m_fileReads;
    Q_EMIT fileInfoRead();
}

// Starts the download for this row's resource. The circle is not switched on here: it follows the
// updating flag that the constructor watches.
QCoro::Task<> GeoResourceRow::handleUpdateGeoDataItem()
{
    // The store pointer and the resource are copied up front, so that nothing after a suspension
    // reads the row, which may be closed during the update. The store itself has to outlive the
    // task.
    store::Store *store = &m_store;
    const GeoResource resource = m_resource;
    auto running = globalState().safeRun(
        [store, resource]() -> QCoro::Task<> {
            auto updating = store->read(geoResourceActionProvider).updateGeoResource(resource);
            co_await std::move(updating);
        },
        SafeRunOptions{.title = qName(resource), .silence = false});
    co_await std::move(running);
}

QCoro::Task<> GeoResourceRow::updateUrl()
{
    if (!m_currentUrl)
        co_return;
    QPointer<GeoResourceRow> self(this);
    // A copy, because m_currentUrl can change while the dialog is open; the answer is compared
    // with the URL the dialog started from.
    const QString current = *m_currentUrl;
    InputDialogProps props;
    props.title = qName(m_resource);
    props.value = current;
    props.resetValue = defaultGeoXUrl().value(m_resource);
    props.validator = [](const QString &text) { return ResourcesRules::validateUrl(text); };
    auto asking = showInputDialog(this, props);
    const std::optional<QString> text = co_await std::move(asking);
    // `self` comes first, as everything below uses members. A dialog without a result and an
    // unchanged URL both end here, without a write.
    if (!self || !text || *text == current)
        co_return;
    // co_await is not allowed inside a catch handler, so the error text is carried out of it and
    // shown afterwards.
    std::optional<QString> failure;
    try {
        m_store.read(geoResourceActionProvider).updateGeoResourceUrl(m_resource, *text);
    } catch (const std::exception &error) {
        failure = QString::fromUtf8(error.what());
    }
    if (failure) {
        auto telling = globalState().showMessage(*failure, qName(m_resource));
        co_await std::move(telling);
    }
}

// ---- ResourcesView ----------------------------------------------------------------------------------

struct ResourcesView::Parts
{
    // The page body, which contains the other widgets listed here; those pointers are kept so that
    // the page can reach them directly.
    QWidget *body = nullptr;
    ListItem *autoUpdate = nullptr;
    ListItem *interval = nullptr;
    QList<GeoResourceRow *> rows;
};

namespace {

// The dialog that edits the update interval of the geodata, now at `value` hours.
InputDelegate intervalDelegate(store::Store &store, int value)
{
    store::Store *owner = &store;
    return InputDelegate{
        .title = appLocalizations().geoAutoUpdateInterval(),
        .value = QString::number(value),
        .suffixText = appLocalizations().hours(),
        .onChanged =
            [owner](std::optional<QString> text) {
                const std::optional<int> next = ResourcesRules::intervalToStore(text);
                // No valid number means no write, so the configuration keeps its interval.
                if (!next)
                    return;
                // The update receives the configuration by value and returns it with one field
                // changed, which leaves the other settings as they were.
                owner->notifier(patchClashConfigProvider).update([next](ClashConfig config) {
                    config.geoUpdateInterval = *next;
                    return config;
                });
            },
        .validator = [](const QString &text) { return ResourcesRules::validateInterval(text); },
    };
}

// Assembles the complete content before the page object exists, because the base class takes the
// body in its constructor. The widgets start without a parent and get one when they are added to
// the column's layout.
ResourcesView::Parts makeResourcesParts(store::Store &store)
{
    ResourcesView::Parts parts;
    const AppLocalizations &l = appLocalizations();
    parts.autoUpdate = SettingRows::switchRow(store, patchClashConfigProvider, &ClashConfig::geoAutoUpdate,
                                              [] { return appLocalizations().geoAutoUpdate(); });
    parts.autoUpdate->setObjectName(QStringLiteral("geoAutoUpdateRow"));

    auto *hours = new QLabel;
    hours->setObjectName(QStringLiteral("geoIntervalHours"));
    hours->setTextFormat(Qt::PlainText);
    QFont hoursFont = style::Theme::current().font(style::TextRole::bodyMedium);
    style::setTextWeight(hoursFont, QFont::Medium);
    hours->setFont(hoursFont);
    parts.interval = new ListItem(ListItemOptions{.title = l.geoAutoUpdateInterval(), .trailing = hours});
    parts.interval->setObjectName(QStringLiteral("geoIntervalRow"));
    SettingRows::followLanguage(parts.interval, [] { return appLocalizations().geoAutoUpdateInterval(); });
    store::Store *owner = &store;
    QPointer<ListItem> interval(parts.interval);
    QPointer<QLabel> hoursLabel(hours);
    // Selects only the interval, the one setting this row displays.
    store::tieTo(parts.interval,
                 store.watch(store::select(patchClashConfigProvider, &ClashConfig::geoUpdateInterval),
                             [interval, hoursLabel, owner](int value) {
                                 if (!interval || !hoursLabel)
                                     return;
                                 // The texts of the row and of its dialog, in the language of the moment.
                                 applyWithLanguage(
                                     interval,
                                     [interval = interval.data(), hoursLabel = hoursLabel.data(), owner,
                                      value] {
                                         hoursLabel->setText(appLocalizations().hoursCount(value));
                                         // The delegate is made anew for each value, so the next
                                         // dialog opens with the interval now stored. An accepted
                                         // edit comes back here through the watch and also updates
                                         // the label.
                                         interval->setDelegate(intervalDelegate(*owner, value));
                                     },
                                     "interval");
                             }));

    // The order of this list is the order of the rows on the page.
    for (const GeoResource resource : {GeoResource::MMDB, GeoResource::ASN, GeoResource::GEOIP, GeoResource::GEOSITE})
        parts.rows << new GeoResourceRow(store, resource);

    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 16);
    column->setSpacing(0);
    for (QWidget *widget : settings_row::section(
             {parts.autoUpdate, parts.interval}, [] { return appLocalizations().geoOptions(); }, true))
        column->addWidget(widget);
    // A list of GeoResourceRow pointers does not convert to a list of QWidget pointers, so it is
    // copied element by element.
    QList<QWidget *> rows;
    for (GeoResourceRow *row : parts.rows)
        rows << row;
    for (QWidget *widget : settings_row::section(rows, [] { return appLocalizations().geoResources(); }))
        column->addWidget(widget);
    // The stretch takes up spare height, which keeps the sections together at the top.
    column->addStretch(1);
    parts.body = makePageScrollArea(content);
    return parts;
}

} // namespace

// Delegates so that the parts are ready before the base class is initialised.
ResourcesView::ResourcesView(store::Store &store, QWidget *parent)
    : ResourcesView(store, makeResourcesParts(store), parent)
{
}

// The base is initialised before the members, so the lambda is called on the spot to turn the
// parts into its options; the members then copy their pointers from the same parts.
ResourcesView::ResourcesView(store::Store &store, Parts parts, QWidget *parent)
    : CommonScaffold(
          [&parts] {
              ScaffoldOptions options;
              options.body = parts.body;
              options.title = appLocalizations().resources();
              return options;
          }(),
          parent),
      m_store(store), m_autoUpdate(parts.autoUpdate), m_interval(parts.interval), m_rows(parts.rows)
{
    setObjectName(QStringLiteral("resourcesView"));
    // The title given to the base is a fixed text, so it is set again when the language changes.
    connect(&localeNotifier(), &LocaleNotifier::changed, this, [this] { setTitle(appLocalizations().resources()); });
}

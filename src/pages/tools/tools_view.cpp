/*
 * Builds the scrollable menu of tools and settings and sets how the pages behind its rows are
 * shown. The view keeps its widgets in one column, and a change of the extra navigation items, of
 * developer mode or of the language discards them and builds them again from the store. A row that
 * opens a page carries a delegate with a function that makes the page, so the page is built on
 * request and for the form it will be shown in. The hooks set on the shared row presenter run that
 * function and show its result. The store must outlive the view, since rows and page builders hold
 * it by reference.
 */
#include "pages/tools/tools_view.h"

#include "l10n/app_locale.h"
#include "manager/navigation.h"
#include "pages/tools/general_items.h"
#include "pages/tools/settings_row.h"
#include "pages/tools/tools_pages.h"
#include "providers/config.h"
#include "widgets/base_navigator.h"
#include "widgets/list_section.h"
#include "widgets/open_container.h"
#include "widgets/scaffold.h"
#include "widgets/sheet.h"
#include "widgets/side_sheet.h"

#include <QScrollArea>
#include <QVBoxLayout>

namespace {

constexpr int kToolsWidth = 350;

// Title and subtitle come as functions, not texts, so that the row can ask for them again when the
// language changes. `build` is stored in the delegate and not called here; it gets the sheet type
// when the page is opened. A subtitle function may return nullopt, as the About and developer rows
// do.
ListItem *openItem(const QIcon &icon, const QString &name, std::function<QString()> title,
                   std::function<std::optional<QString>()> subtitle, int maxWidth, bool blur,
                   std::function<QWidget *(SheetType)> build)
{
    ListItemOptions options;
    options.leading = TileSlot(icon);
    auto *row = new ListItem(std::move(options));
    row->setObjectName(name);
    settings_row::growWithText(row);
    auto apply = [row, title, subtitle] {
        row->setTitle(title());
        row->setSubtitle(subtitle());
    };
    apply();
    // The row is the context object, so the connection ends when the row is destroyed, and a row
    // dropped by a rebuild is not written to afterwards.
    QObject::connect(&localeNotifier(), &LocaleNotifier::changed, row, apply);
    OpenDelegate<QVariant> open;
    open.maxWidth = maxWidth;
    open.blur = blur;
    open.view = std::move(build);
    row->setDelegate(std::move(open));
    return row;
}

} // namespace

QStringList localeOptions()
{
    // The Default entry goes first. localeItem depends on it being empty: its text builder shows
    // an empty tag as Default, and its change handler stores an empty choice as no locale at all.
    QStringList options{QString()};
    for (const AppLocale &locale : supportedLocales())
        options.append(locale.name());
    return options;
}

// Title, subtitle and choice list are all set in the bound callback, from the stored locale it is
// handed. The choice writes to the same setting the row is bound to, so the row keeps no copy of
// its own.
ListItem *localeItem(store::Store &store)
{
    ListItem *row = settings_row::make(Icons::language, QStringLiteral("localeItem"));
    settings_row::bindRow(row, store, store::select(appSettingProvider, &AppSettingProps::locale),
                          [&store](ListItem *item, const std::optional<QString> &stored) {
                              const AppLocalizations &text = appLocalizations();
                              item->setTitle(text.language());
                              item->setSubtitle(stored ? text.languageName(*stored) : text.defaultText());
                              OptionsDelegate<QString> options;
                              options.options = localeOptions();
                              options.title = text.language();
                              // No stored locale selects the Default entry. A stored text is
                              // parsed first and compared by the parsed locale's name, because the
                              // options are made from those names too.
                              if (!stored) {
                                  options.value = QString();
                              } else if (const std::optional<AppLocale> locale = appLocaleForString(stored)) {
                                  // A text of another shape selects nothing.
                                  if (options.options.contains(locale->name()))
                                      options.value = locale->name();
                              }
                              options.textBuilder = [](const QString &tag) {
                                  return tag.isEmpty() ? appLocalizations().defaultText()
                                                       : appLocalizations().languageName(tag);
                              };
                              // There are three outcomes: nullopt means the choice was dismissed
                              // and changes nothing, an empty tag resets the locale to nullopt,
                              // and a tag such as ja is stored as it is.
                              options.onChanged = [&store](std::optional<QString> chosen) {
                                  if (!chosen)
                                      return;
                                  store.notifier(appSettingProvider).update([&](AppSettingProps props) {
                                      props.locale =
                                          chosen->isEmpty() ? std::nullopt : std::optional<QString>(*chosen);
                                      return props;
                                  });
                              };
                              item->setDelegate(std::move(options));
                          });
    return row;
}

ToolsView::ToolsView(store::Store &store, QWidget *parent) : QWidget(parent), store_(store)
{
    setObjectName(QStringLiteral("toolsView"));
    // The side sheet gives it its whole width, whatever the language's texts ask for.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    column_ = new QWidget;
    layout_ = new QVBoxLayout(column_);
    layout_->setContentsMargins(0, 0, 0, 16);
    layout_->setSpacing(0);
    auto *scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("toolsList"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidget(column_);
    settings_row::useThinScrollBar(scroll);
    // QScrollArea::setWidget turns on background filling for the widget it takes, so this has to
    // come after that call. With the viewport's filling off as well, the surface behind the list
    // shows through.
    column_->setAutoFillBackground(false);
    scroll->viewport()->setAutoFillBackground(false);

    auto *frame = settings_row::pageFrame([] { return appLocalizations().tools(); }, scroll);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(frame);

    // These three subscriptions cover what rebuild() reads: the extra navigation items, the
    // developer mode flag and the language of the section titles. The select on developerMode
    // narrows the second one to that field of the settings. A new input to rebuild() needs its own
    // subscription here.
    store::tieTo(this, store_.listen(moreToolsSelectorStateProvider,
                                     [this](const auto *, const auto &) { rebuild(); }));
    store::tieTo(this, store_.listen(store::select(appSettingProvider, &AppSettingProps::developerMode),
                                     [this](const bool *, const bool &) { rebuild(); }));
    connect(&localeNotifier(), &LocaleNotifier::changed, this, [this] { rebuild(); });
    rebuild();
}

// Discards the current widgets, then makes the sections in display order and adds them to the
// column. The rows are new objects after each call, so a pointer from rows() or row() must not be
// kept across a rebuild.
void ToolsView::rebuild()
{
    for (const QPointer<QWidget> &widget : std::as_const(built_)) {
        if (widget) {
            layout_->removeWidget(widget);
            widget->hide();
            // Deletion waits for the event loop because a rebuild can start from a row's own
            // action, such as choosing a language, while that row's code is still running. Until
            // then the widget is still a child of the column at its old place, so it is taken out
            // of the layout and hidden first.
            widget->deleteLater();
        }
    }
    built_.clear();
    // The page builders below capture this reference instead of `this`. It refers to the store
    // itself, so they stay usable after rebuild() returns and do not depend on the view.
    store::Store &store = store_;
    QList<QWidget *> column;

    const auto more = store.read(moreToolsSelectorStateProvider).navigationItems;
    QList<QWidget *> moreRows;
    for (const NavigationItem &item : more) {
        // The lambdas outlive this loop and the local list, so they need their own copies of the
        // item's fields, not references into it.
        const PageLabel label = item.label;
        const std::optional<QString> description = item.description;
        const PageBuilder builder = item.builder;
        moreRows.append(openItem(
            navigationIcon(item.icon), QStringLiteral("more_") + qName(label),
            [label] { return Navigation::pageTitle(label); },
            [description]() -> std::optional<QString> {
                // The description is kept as a lookup key and translated at each call, which lets
                // the subtitle follow the language.
                if (!description)
                    return std::nullopt;
                return appLocalizations().lookup(*description);
            },
            400, false,
            [label, builder](SheetType type) -> QWidget * {
                // An item without a builder still opens, with an empty widget as its body.
                QWidget *body = builder ? builder(nullptr) : new QWidget;
                // A navigation page brings its own bar (title, actions and the way back): a frame around
                // it would repeat the title above it.
                if (qobject_cast<CommonScaffold *>(body)) {
                    // Like every settings page, it takes the whole width its sheet may have.
                    body->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
                    return body;
                }
                return settings_row::page(
                    type, [label] { return Navigation::pageTitle(label); }, body);
            }));
    }
    column += generateSection(moreRows, appLocalizations().more(), true);

    const QList<QWidget *> settings{
        localeItem(store),
        openItem(
            materialIcon(Icons::style), QStringLiteral("themeItem"),
            [] { return appLocalizations().theme(); },
            [] { return std::optional<QString>(appLocalizations().themeDesc()); }, 350, true,
            [](SheetType type) { return toolsPages().theme(type); }),
        openItem(
            materialIcon(Icons::edit), QStringLiteral("configItem"),
            [] { return appLocalizations().basicConfig(); },
            [] { return std::optional<QString>(appLocalizations().basicConfigDesc()); }, 400, true,
            [&store](SheetType) { return makeConfigView(store); }),
        openItem(
            materialIcon(Icons::build), QStringLiteral("advancedConfigItem"),
            [] { return appLocalizations().advancedConfig(); },
            [] { return std::optional<QString>(appLocalizations().advancedConfigDesc()); }, 400, true,
            [&store](SheetType) { return makeAdvancedConfigView(store); }),
        openItem(
            materialIcon(Icons::settings), QStringLiteral("applicationItem"),
            [] { return appLocalizations().application(); },
            [] { return std::optional<QString>(appLocalizations().applicationDesc()); }, 400, true,
            [](SheetType type) { return toolsPages().application(type); }),
    };
    // With no rows under More, Settings is the first group that has any, so it is then given the
    // same flag as the More section.
    column += generateSection(settings, appLocalizations().settings(), moreRows.isEmpty());

    QList<QWidget *> other;
    // The developer row exists just while the flag is on, so row("developerItem") returns null
    // otherwise.
    if (store.read(appSettingProvider).developerMode)
        other.append(openItem(
            materialIcon(Icons::developer_board), QStringLiteral("developerItem"),
            [] { return appLocalizations().developerMode(); }, [] { return std::nullopt; }, 400, true,
            [](SheetType type) { return toolsPages().developer(type); }));
    other.append(openItem(
        materialIcon(Icons::published_with_changes), QStringLiteral("aboutItem"),
        [] { return appLocalizations().about(); }, [] { return std::nullopt; }, 350, true,
        [](SheetType type) { return toolsPages().about(type); }));
    column += generateSection(other, appLocalizations().other());

    for (QWidget *widget : std::as_const(column)) {
        layout_->addWidget(widget);
        // Section headers are recorded along with the rows, since the next rebuild has to remove
        // both.
        built_.append(widget);
    }
    // Clearing removed the widgets but not the earlier stretch, which now sits above the new ones.
    // With 10 widgets, a second rebuild leaves the old stretch at 0, the widgets at 1 to 10 and
    // the new stretch at 11, so the loop starts at 10 and deletes the item at 0. Going downwards
    // keeps the indexes still to be visited valid.
    layout_->addStretch(1);
    // Only one stretch at the end: drop the previous one.
    for (int i = layout_->count() - 2; i >= 0; --i) {
        QLayoutItem *item = layout_->itemAt(i);
        if (item && item->spacerItem()) {
            // takeAt hands the item over to the caller, so it has to be deleted here.
            delete layout_->takeAt(i);
        }
    }
}

QList<ListItem *> ToolsView::rows() const
{
    // The cast yields null both for a section header and for a widget that is already gone, so
    // both are left out. The order is that in which rebuild() filled the layout.
    QList<ListItem *> rows;
    for (const QPointer<QWidget> &widget : built_) {
        if (auto *row = qobject_cast<ListItem *>(widget.data()))
            rows.append(row);
    }
    return rows;
}

// Finds a row by the object name given when it was made, such as "themeItem", or "more_" followed
// by the page label's name. Returns null when no current row has that name.
ListItem *ToolsView::row(const QString &objectName) const
{
    for (ListItem *row : rows()) {
        if (row->objectName() == objectName)
            return row;
    }
    return nullptr;
}

// The view is made inside the callback, once showExtend asks for it, and the task finishes when
// showExtend's does. The view keeps a reference to the store, which must stay valid as long as the
// view is open.
QCoro::Task<> openToolsView(QWidget *anchor, store::Store &store)
{
    auto showing = showExtend(
        anchor, store, [&store](SheetType) -> QWidget * { return new ToolsView(store); },
        ExtendProps{.maxWidth = kToolsWidth, .blur = true, .forceFull = false});
    co_await std::move(showing);
}

// Sets the two functions that the rows' open requests go through. They are stored on the shared
// presenter, so a second call replaces them instead of adding to them.
void installSettingsOpeners(store::Store &store)
{
    Q_UNUSED(store);
    ListItemPresenter &presenter = listItemPresenter();
    presenter.openContainer = [](QWidget *origin,
                                 OpenViewRequest request) -> QCoro::Task<std::optional<QVariant>> {
        // The container transform shows a full page, so the content is built for SheetType::page.
        // A request without a view function, or one that makes no widget, ends with no result and
        // opens nothing.
        QWidget *page = request.view ? request.view(SheetType::page) : nullptr;
        if (!page)
            co_return std::nullopt;
        auto opening = openContainer(origin, page);
        std::optional<QVariant> result = co_await std::move(opening);
        co_return result;
    };
    presenter.showExtend = [](QWidget *origin,
                              OpenViewRequest request) -> QCoro::Task<std::optional<QVariant>> {
        // The form is settled before the content is built, because the builder has to know whether
        // it makes a page or a side sheet. The same value then picks the way to show it, so the
        // two cannot disagree.
        const SheetType type = extendType(origin, request.forceFull);
        QWidget *content = request.view ? request.view(type) : nullptr;
        if (!content)
            co_return std::nullopt;
        QVariant result;
        if (type == SheetType::page) {
            auto pushed = BaseNavigator::push(origin, content);
            result = co_await std::move(pushed);
        } else {
            // A request without a maximum width takes the default one. Width and blur matter to
            // the side sheet alone; a pushed page uses neither.
            const int width = request.maxWidth ? int(*request.maxWidth) : defaultSideSheetWidth;
            auto shown = showModalSideSheet(origin, content, width, request.blur);
            result = co_await std::move(shown);
        }
        // An invalid QVariant means the page closed without giving a value, and callers see that
        // as nullopt.
        if (!result.isValid())
            co_return std::nullopt;
        co_return result;
    };
}

/*
 * Builds and runs a page frame: app bar, loading line, keyword chips, body and floating button.
 * Setters store the new state in members and then call rebuildBar or rebuildKeywords, which derive
 * the widgets from it afresh. After construction, search mode changes through
 * setAppBarSearchState, which the bar's buttons, back requests and setSearchState lead to. Keyword
 * changes and several setters end in reportKeywords, which hands the list to the page later, once
 * for a burst of calls. When the page supplies its own bar, the built bar's widgets stay null and
 * rebuildBar does nothing.
 */
#include "widgets/scaffold.h"

#include "common/clock.h"
#include "l10n/app_localizations.h"
#include "widgets/elided_label.h"
#include "widgets/flow_layout.h"
#include "widgets/icon_button.h"
#include "widgets/line_edit.h"
#include "widgets/pop_scope.h"
#include "widgets/progress_line.h"
#include "widgets/style_tokens.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <chrono>
#include <stdexcept>

using namespace std::chrono_literals;

namespace {

constexpr int kSearchMaxLength = 256;
constexpr int kTitleSpacing = 16;
constexpr int kScaffoldChipHeight = 32;

// Wraps a plain bool as a task for callers that expect one. Nothing is awaited inside, so the
// answer does not wait for the event loop.
QCoro::Task<bool> readyAnswer(bool answer)
{
    co_return answer;
}

} // namespace

void genActions(QBoxLayout *row, const QList<QWidget *> &actions, int space)
{
    for (int i = 0; i < actions.size(); ++i) {
        // The gap goes before every action but the first: three actions with a space of 4 take 4 +
        // 4 between them and 8 at the end, 16 in all.
        if (i > 0)
            row->addSpacing(space);
        row->addWidget(actions[i]);
    }
    row->addSpacing(8);
}

// ---- the built app bar ----

class CommonScaffold::BuiltAppBar : public QWidget
{
  public:
    explicit BuiltAppBar(CommonScaffold *scaffold) : QWidget(scaffold), scaffold_(scaffold) {}

  protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        const style::Theme &theme = style::Theme::current();
        // Both the background and the search tint are looked up at paint time, so a change of
        // search state needs an update() to show; rebuildBar ends with one.
        QColor background = scaffold_->options_.backgroundColor.value_or(theme.colors().surface);
        if (scaffold_->isSearching())
            background = QColor::fromRgba(theme.isDark() ? style::fixedColor::searchBarDark
                                                         : style::fixedColor::searchBarLight);
        painter.fillRect(rect(), background);
    }

  private:
    // Not owned. The bar is moved into a host widget after it is made, so its parent is not the
    // scaffold and this pointer is the way back to the options and search state.
    CommonScaffold *scaffold_;
};

// ---- keyword chips ----

class CommonScaffold::KeywordChip : public QWidget
{
  public:
    KeywordChip(const QString &keyword, CommonScaffold *scaffold)
        : QWidget(nullptr), keyword_(keyword), scaffold_(scaffold)
    {
        setCursor(Qt::PointingHandCursor);
        // The tooltip carries the whole keyword, since paintEvent may cut it short with an
        // ellipsis.
        setPlainToolTip(this, keyword);
        // Repaints the chip when the pointer enters or leaves; the brush in paintEvent depends on
        // underMouse().
        setAttribute(Qt::WA_Hover);
    }

    const QString &keyword() const { return keyword_; }

    QSize sizeHint() const override
    {
        const QFontMetrics metrics(style::Theme::current().font(style::TextRole::labelLarge));
        // Left padding 12, the text up to 240, gap 8, icon 18, right padding 8. A text 50 wide
        // gives 96, and no chip asks for more than 286. paintEvent and deleteRect use the same
        // numbers, so change them together.
        return {12 + std::min(metrics.horizontalAdvance(keyword_), 240) + 8 + 18 + 8, kScaffoldChipHeight};
    }

  protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const style::Theme &theme = style::Theme::current();
        // Moved in by half a pixel, so that a pen one pixel wide, centred on this edge, stays
        // inside the widget instead of being half clipped.
        const QRectF frame = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        painter.setPen(QPen(theme.colors().outlineVariant, style::size::outlineWidth));
        painter.setBrush(underMouse()
                             ? style::withOpacity(theme.colors().onSurfaceVariant, style::stateLayer::hover)
                             : QColor(Qt::transparent));
        painter.drawRoundedRect(frame, style::radius::small, style::radius::small);
        painter.setFont(theme.font(style::TextRole::labelLarge));
        painter.setPen(theme.colors().onSurfaceVariant);
        // What the width leaves after the paddings and icon of sizeHint: a chip 96 wide has 50 for
        // its text.
        const QRect textRect(12, 0, width() - 12 - 8 - 18 - 8, height());
        painter.drawText(textRect, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine,
                         painter.fontMetrics().elidedText(keyword_, Qt::ElideRight, textRect.width()));
        paintIcon(painter, Icons::close, deleteRect(), theme.colors().onSurfaceVariant);
    }

    void mouseReleaseEvent(QMouseEvent *event) override
    {
        // The target reaches 6 past the icon on each side, 30 by 30 instead of 18 by 18, to make
        // it easier to hit. Clicks elsewhere on the chip do nothing.
        if (event->button() == Qt::LeftButton &&
            deleteRect().adjusted(-6, -6, 6, 6).contains(event->position()))
            scaffold_->removeKeyword(keyword_);
    }

  private:
    QRectF deleteRect() const { return QRectF(width() - 8 - 18, (height() - 18) / 2.0, 18, 18); }

    QString keyword_;
    QPointer<CommonScaffold> scaffold_;
};

// ---- CommonScaffold ----

CommonScaffold::CommonScaffold(ScaffoldOptions options, QWidget *parent)
    : QWidget(parent), options_(std::move(options)), loading_(options_.isLoading)
{
    // Both checks run before any widget is reparented, so a throw leaves the body and actions with
    // their previous owner.
    if (!options_.body)
        throw std::invalid_argument("CommonScaffold needs a body");
    // Only a null title is refused; an empty but non-null string passes.
    if (!options_.appBar && options_.title.isNull())
        throw std::invalid_argument("CommonScaffold needs a title when it builds the app bar");

    // Two copies from here on: options_ keeps the state the page configured, appBarState_ the live
    // one that entering and leaving search replaces. setSearchState compares against the former.
    appBarState_.searchState = options_.searchState;
    // A sheet or dialog showing the page is named by it.
    setWindowTitle(options_.title);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // The host gives the bar its fixed height and is also the parent of the loading line, which
    // can so lie over the bar's lower edge, whichever bar is used.
    auto *barHost = new QWidget(this);
    barHost->setFixedHeight(style::size::appBarHeight);
    auto *barLayout = new QVBoxLayout(barHost);
    barLayout->setContentsMargins(0, 0, 0, 0);
    if (options_.appBar) {
        options_.appBar->setParent(barHost);
        barLayout->addWidget(options_.appBar);
    } else {
        builtBar_ = new BuiltAppBar(this);
        builtBar_->setParent(barHost);
        barLayout->addWidget(builtBar_);
        auto *row = new QHBoxLayout(builtBar_);
        row->setContentsMargins(4, 0, 0, 0);
        row->setSpacing(0);

        backButton_ = new IconButton(Icons::arrow_back, &AppLocalizations::back, builtBar_);
        // One button, two meanings: in search mode it only leaves the search, otherwise it asks
        // for the page to be left.
        connect(backButton_, &QAbstractButton::clicked, this, [this] {
            if (isSearching())
                handleExitSearching();
            else
                Q_EMIT backRequested();
        });
        row->addWidget(backButton_);

        titleLabel_ = new QLabel(options_.title, builtBar_);
        titleLabel_->setTextFormat(Qt::PlainText);
        searchField_ = new LineEdit(builtBar_);
        searchField_->setMaxLength(kSearchMaxLength);
        searchField_->setFrame(false);
        searchField_->installEventFilter(this);
        // textEdited fires for typing but not for clear() or setText(), so code that empties the
        // field must report the empty text to the search state itself.
        connect(searchField_, &QLineEdit::textEdited, this, [this](const QString &text) {
            if (appBarState_.searchState)
                appBarState_.searchState->search(text);
        });
        row->addSpacing(kTitleSpacing);
        // Title and field have the same stretch, but rebuildBar shows just one of them at a time,
        // so the visible one gets the whole middle of the bar.
        row->addWidget(titleLabel_, 1);
        row->addWidget(searchField_, 1);

        actionsHost_ = new QWidget(builtBar_);
        row->addWidget(actionsHost_);

        searchButton_ = new IconButton(Icons::search, &AppLocalizations::search, actionsHost_);
        connect(searchButton_, &QAbstractButton::clicked, this, [this] {
            if (appBarState_.searchState)
                setAppBarSearchState(appBarState_.searchState->entered());
        });
        closeButton_ = new IconButton(Icons::close, &AppLocalizations::close, actionsHost_);
        connect(closeButton_, &QAbstractButton::clicked, this, [this] { onCloseSearch(); });
        dismissButton_ = new IconButton(Icons::close, &AppLocalizations::close, actionsHost_);
        dismissButton_->setObjectName(QStringLiteral("sheetCloseButton"));
        connect(dismissButton_, &QAbstractButton::clicked, this, [this] { Q_EMIT backRequested(); });
    }

    // Deliberately in no layout: resizeEvent sets its geometry by hand, so showing or hiding it
    // does not move the bar or body.
    loadingLine_ = new ProgressLine(barHost);
    loadingLine_->setVisible(loading_);
    column->addWidget(barHost);

    keywordArea_ = new QWidget(this);
    keywordFlow_ = new FlowLayout(keywordArea_, 8, 8);
    keywordFlow_->setContentsMargins(16, 16, 16, 16);
    keywordArea_->hide();
    column->addWidget(keywordArea_);

    options_.body->setParent(this);
    column->addWidget(options_.body, 1);

    // Also outside the layout, so it floats over the body; placeFloatingButton sets its position
    // on each resize.
    if (options_.floatingActionButton) {
        options_.floatingActionButton->setParent(this);
        options_.floatingActionButton->raise();
    }

    // Colours, fonts and the placeholder text are copied into the widgets by rebuildBar, so a new
    // theme or language has to run it again.
    connect(&style::Theme::current(), &style::Theme::changed, this, [this] { rebuildBar(); });
    connect(&localeNotifier(), &LocaleNotifier::changed, this, [this] { rebuildBar(); });
    rebuildBar();
    reportKeywords();
}

CommonScaffold::~CommonScaffold()
{
    // The body goes first: a page may hand its own buttons to the bar and still reach them while it
    // is taken down, so the bar must outlive it. Only a body still ours is deleted here.
    for (QObject *child : children()) {
        // The stored pointer is only compared with the children, so a body that has moved to
        // another parent is left alone. Deleting a child alters the list being walked, hence the
        // break straight after.
        if (child == options_.body) {
            delete child;
            break;
        }
    }
}

CommonScaffold *CommonScaffold::of(QWidget *widget)
{
    // The walk follows parents across window borders too, so a dialog parented to a widget of a
    // page finds that page's scaffold.
    for (QWidget *w = widget; w; w = w->parentWidget()) {
        if (auto *scaffold = qobject_cast<CommonScaffold *>(w))
            return scaffold;
    }
    return nullptr;
}

bool CommonScaffold::isSearching() const
{
    // Having a search state only means that search is possible; a query that is set, even an empty
    // one, means that it is active.
    return appBarState_.searchState && appBarState_.searchState->query.has_value();
}

QWidget *CommonScaffold::appBar() const
{
    return options_.appBar ? options_.appBar : static_cast<QWidget *>(builtBar_);
}

void CommonScaffold::setSearchState(std::optional<AppBarSearchState> searchState)
{
    // Compared with the last configured state, not the live one. A page that passes its unchanged
    // state again while the user is searching therefore does not end the search.
    if (searchState != options_.searchState) {
        options_.searchState = searchState;
        setAppBarSearchState(searchState);
    }
    reportKeywords();
}

void CommonScaffold::setLoading(bool loading)
{
    if (loading != loading_) {
        loading_ = loading;
        loadingLine_->setVisible(loading_);
        if (loading_)
            loadingLine_->raise();
    }
    reportKeywords();
}

void CommonScaffold::setTitle(const QString &title)
{
    options_.title = title;
    setWindowTitle(title);
    // The label is null when the page brought its own bar; the window title is set either way.
    if (titleLabel_)
        titleLabel_->setText(title);
    reportKeywords();
}

void CommonScaffold::setActions(const QList<QWidget *> &actions)
{
    // The scaffold disposes of actions that are dropped from the list, while those in both lists
    // live on. Deletion is deferred because an action may be replaced from within its own click
    // handler. Null entries are allowed.
    for (QWidget *old : std::as_const(options_.actions)) {
        if (old && !actions.contains(old))
            old->deleteLater();
    }
    options_.actions = actions;
    rebuildBar();
    reportKeywords();
}

void CommonScaffold::setCanPop(bool canPop)
{
    canPop_ = canPop;
    rebuildBar();
}

void CommonScaffold::setCanClose(bool canClose)
{
    canClose_ = canClose;
    rebuildBar();
}

// Installs a new live search state and brings the bar in line with it. The mode before and after
// is compared, so clearing and focusing happen only on a real change of mode, not when one query
// replaces another.
void CommonScaffold::setAppBarSearchState(std::optional<AppBarSearchState> state)
{
    const bool wasSearching = isSearching();
    appBarState_.searchState = std::move(state);
    if (wasSearching && !isSearching() && searchField_)
        searchField_->clear();
    rebuildBar();
    // Comes after rebuildBar, which is what makes the field visible.
    if (!wasSearching && isSearching() && searchField_)
        searchField_->setFocus(Qt::OtherFocusReason);
}

void CommonScaffold::handleExitSearching()
{
    if (!isSearching())
        return;
    if (searchField_)
        searchField_->clear();
    // The empty text is reported while the search state is still the active one; only then does
    // left() supply its successor. The guard above ensures that the state exists.
    appBarState_.searchState->search(QString());
    setAppBarSearchState(appBarState_.searchState->left());
}

void CommonScaffold::onCloseSearch()
{
    // Closing takes two steps when there is text: with "abc" in the field the first press empties
    // it, reports the empty text and stays in search mode, and the second press leaves.
    if (searchField_ && !searchField_->text().isEmpty()) {
        searchField_->clear();
        if (appBarState_.searchState)
            appBarState_.searchState->search(QString());
        return;
    }
    if (appBarState_.searchState)
        setAppBarSearchState(appBarState_.searchState->left());
}

// Derives the whole bar from the search state, the flags, the theme and the language. It can be
// run any number of times, so setters call it without working out what changed.
void CommonScaffold::rebuildBar()
{
    if (!builtBar_)
        return;
    const style::Theme &theme = style::Theme::current();
    const bool searching = isSearching();

    const std::optional<QColor> iconColor =
        searching ? std::optional<QColor>(QColor::fromRgba(style::fixedColor::searchBarIcon)) : std::nullopt;
    backButton_->setVisible(searching || canPop_);
    backButton_->setColor(iconColor.value_or(theme.colors().onSurface));
    titleLabel_->setVisible(!searching);
    searchField_->setVisible(searching);

    const QFont titleFont = theme.font(style::TextRole::titleLarge);
    titleLabel_->setFont(titleFont);
    QPalette titlePalette = titleLabel_->palette();
    titlePalette.setColor(QPalette::WindowText, theme.colors().onSurface);
    titleLabel_->setPalette(titlePalette);
    searchField_->setFont(titleFont);
    searchField_->setPlaceholderText(appLocalizations().search());
    QPalette fieldPalette = searchField_->palette();
    // A transparent base lets the bar's own search colour show through the field.
    fieldPalette.setColor(QPalette::Base, Qt::transparent);
    fieldPalette.setColor(QPalette::Text, theme.colors().onSurface);
    fieldPalette.setColor(QPalette::PlaceholderText,
                          style::withOpacity(theme.colors().onSurfaceVariant, 0.7));
    searchField_->setPalette(fieldPalette);

    // The action row: search button and the page's actions, or only the close button while searching.
    delete actionsHost_->layout();
    // A widget takes only one layout, so the old one had to go first. Deleting a layout leaves its
    // widgets alive, which is why the same buttons can be added again here.
    auto *row = new QHBoxLayout(actionsHost_);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    QList<QWidget *> actions;
    const bool offerSearch =
        appBarState_.searchState && options_.searchState && options_.searchState->autoAddSearch;
    if (searching) {
        actions.append(closeButton_);
    } else {
        if (offerSearch)
            actions.append(searchButton_);
        for (QWidget *action : std::as_const(options_.actions)) {
            if (action)
                actions.append(action);
        }
        // The page's own actions come and go; the way out stays last.
        if (canClose_)
            actions.append(dismissButton_);
    }
    closeButton_->setColor(iconColor);
    searchButton_->setColor(iconColor);
    genActions(row, actions);
    // Buttons left out of the new row are still children of the host and would stay on screen at
    // their old place, so each one's visibility is set explicitly.
    searchButton_->setVisible(!searching && offerSearch);
    closeButton_->setVisible(searching);
    dismissButton_->setVisible(!searching && canClose_);
    // This sets the visibility of the page's actions on every rebuild, so an action the page hid
    // itself is shown again outside search mode.
    for (QWidget *action : std::as_const(options_.actions)) {
        if (action)
            action->setVisible(!searching);
    }

    // A back request while searching first leaves the search and keeps the page.
    if (searching && !searchPopScope_) {
        searchPopScope_ = new CommonPopScope(builtBar_, [this]() {
            // Read before handleExitSearching changes the state, so that the request which ends a
            // search is answered with false and the page stays.
            const bool searchingNow = isSearching();
            if (searchingNow)
                handleExitSearching();
            return readyAnswer(!searchingNow);
        });
        searchBackBlock_ = new SystemBackBlock(builtBar_);
    } else if (!searching && searchPopScope_) {
        // Both are held by QPointer and turn null when deleted, so the next search creates a fresh
        // pair.
        delete searchPopScope_;
        delete searchBackBlock_;
    }
    builtBar_->update();
}

void CommonScaffold::addKeyword(const QString &keyword)
{
    if (keywords_.contains(keyword))
        return;
    QStringList next = keywords_;
    next.append(keyword);
    keywords_ = next;
    rebuildKeywords();
    reportKeywords();
}

void CommonScaffold::removeKeyword(const QString &keyword)
{
    if (!keywords_.contains(keyword))
        return;
    QStringList next = keywords_;
    next.removeAll(keyword);
    keywords_ = next;
    rebuildKeywords();
    reportKeywords();
}

void CommonScaffold::rebuildKeywords()
{
    // Throws away all chips and makes new ones in list order. Deletion is deferred because the
    // call may come from a chip's own mouse handler, whose keyword string is the argument of
    // removeKeyword.
    while (QLayoutItem *item = keywordFlow_->takeAt(0)) {
        if (QWidget *chip = item->widget())
            chip->deleteLater();
        // takeAt passes ownership of the item to the caller, and deleting the item does not delete
        // its chip.
        delete item;
    }
    for (const QString &keyword : std::as_const(keywords_)) {
        auto *chip = new KeywordChip(keyword, this);
        chip->setParent(keywordArea_);
        keywordFlow_->addWidget(chip);
        chip->show();
    }
    keywordArea_->setVisible(!keywords_.isEmpty());
    keywordArea_->updateGeometry();
}

void CommonScaffold::reportKeywords()
{
    // While a report is waiting, further calls add nothing: setTitle followed by setActions yields
    // one report, with the list as it is when the timer fires.
    if (!options_.onKeywordsUpdate || keywordReportPending_)
        return;
    keywordReportPending_ = true;
    // After the frame that laid the keyword area out.
    appClock().singleShot(0ms, this, [this] {
        // Reset before the callback, so that a callback which changes the keywords can schedule
        // another report.
        keywordReportPending_ = false;
        if (options_.onKeywordsUpdate)
            options_.onKeywordsUpdate(keywords_);
    });
}

void CommonScaffold::placeFloatingButton()
{
    QWidget *fab = options_.floatingActionButton;
    if (!fab)
        return;
    // Takes the larger of hint and minimum in each direction. In a frame of 800 by 600, a button
    // of 56 by 56 lands at 728, 528, 16 from both edges.
    const QSize size = fab->sizeHint().expandedTo(fab->minimumSize());
    fab->setGeometry(width() - size.width() - 16, height() - size.height() - 16, size.width(), size.height());
    fab->raise();
}

void CommonScaffold::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), options_.backgroundColor.value_or(style::Theme::current().colors().surface));
}

void CommonScaffold::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    if (QWidget *host = loadingLine_->parentWidget())
        loadingLine_->setGeometry(0, host->height() - loadingLine_->height(), host->width(),
                                  loadingLine_->height());
    loadingLine_->raise();
    placeFloatingButton();
}

void CommonScaffold::wheelEvent(QWheelEvent *event)
{
    event->accept();
}

BaseScaffold::BaseScaffold(const QString &title, const QList<QWidget *> &actions, QWidget *body,
                           QWidget *parent)
    : CommonScaffold(
          [&] {
              // Fields not set here keep their defaults: no loading, no search, no floating button
              // and a built app bar.
              ScaffoldOptions options;
              options.body = body;
              options.title = title;
              options.actions = actions;
              return options;
          }(),
          parent)
{
}

BaseScaffold::BaseScaffold(std::function<QString()> title, const QList<QWidget *> &actions, QWidget *body,
                           QWidget *parent)
    : BaseScaffold(title(), actions, body, parent)
{
    // The delegated constructor has already called title() for the first text, so moving it into
    // the connection is fine here. rebuildBar does not touch the title's text, so a change of
    // language needs this extra step.
    connect(&localeNotifier(), &LocaleNotifier::changed, this,
            [this, title = std::move(title)] { setTitle(title()); });
}

/*
 * Shows the stored landing proxies as cards, with a page to add or edit one and a tile that opens
 * the list in a sheet. The view reaches storage, the core and the dialogs through the functions in
 * LandingProxyServices. load() fills m_store once; after that a handler changes m_store, saves it
 * and calls rebuild(), which replaces the cards, so cards are addressed by id and not kept.
 * Switching an entry on or off, or deleting the active one, also restarts the core after the save.
 * The handlers are coroutines and check after a wait whether the view still exists.
 */
#include "pages/views/landing_proxy_view.h"

#include "common/constant.h"
#include "common/secure_preferences.h"
#include "l10n/app_localizations.h"
#include "pages/account/account_kit.h"
#include "pages/auth/auth_page_kit.h"
#include "pages/content/content_states.h"
#include "providers/core_action.h"
#include "state.h"
#include "widgets/card.h"
#include "widgets/common_dropdown.h"
#include "widgets/common_min_button_theme.h"
#include "widgets/common_scroll_bar.h"
#include "widgets/dialog.h"
#include "widgets/dialog_text_button.h"
#include "widgets/icon.h"
#include "widgets/icon_button.h"
#include "widgets/modal_route.h"
#include "widgets/outlined_text_field.h"
#include "widgets/popup_box.h"
#include "widgets/popup_menu.h"
#include "widgets/sheet_scaffold.h"
#include "widgets/style_tokens.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <QVariant>
#include <cmath>
#include <utility>

namespace {

const ColorScheme &chainColors()
{
    return style::Theme::current().colors();
}

// An icon painted in a colour asked for on every paint, so it follows the theme.
class TintedIcon : public QWidget
{
  public:
    // `color` is a function and not a value because it is called again in each paint. The icon
    // ignores the mouse, so a click on it reaches the widget beneath, such as the card around the
    // tile's chevron.
    TintedIcon(QIcon icon, int size, std::function<QColor()> color, QWidget *parent = nullptr)
        : QWidget(parent), m_icon(std::move(icon)), m_color(std::move(color))
    {
        setFixedSize(size, size);
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

  protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.drawPixmap(rect(), tintedPixmap(m_icon, size(), devicePixelRatioF(), m_color()));
    }

  private:
    QIcon m_icon;
    std::function<QColor()> m_color;
};

// The wide action of a card: filled (Enable) or outlined (Disable), an icon before the label.
class CardActionButton : public QAbstractButton
{
  public:
    CardActionButton(bool filled, QIcon icon, const QString &text, QWidget *parent = nullptr)
        : QAbstractButton(parent), m_filled(filled), m_icon(std::move(icon))
    {
        setText(text);
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::StrongFocus);
        // Takes the full width offered by default, as a card wants it; the delete dialog sets a
        // fixed policy instead.
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }

    bool isFilled() const { return m_filled; }

    QSize sizeHint() const override
    {
        const QFontMetrics metrics(style::Theme::current().font(style::TextRole::labelLarge));
        return {metrics.horizontalAdvance(text()) + 18 + 8 + 2 * style::spacing::xxl, 40};
    }

  protected:
    void paintEvent(QPaintEvent *) override
    {
        const ColorScheme &scheme = chainColors();
        QColor content = m_filled ? scheme.onPrimary : scheme.primary;
        QColor fill = m_filled ? scheme.primary : QColor(Qt::transparent);
        // The state colour is mixed into what lies under the label. An outlined button has a
        // transparent fill, which gives nothing to mix with, so the surface colour stands in for
        // it. A press wins over hovering when both hold.
        if (isDown() || underMouse())
            fill = style::blend(m_filled ? fill : scheme.surface, content,
                                isDown() ? style::stateLayer::pressed : style::stateLayer::hover);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // A pen is centred on its path, so half a unit is taken off each side to keep the outline
        // from being cut at the widget's edge.
        const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        p.setPen(m_filled ? QPen(Qt::NoPen) : QPen(scheme.outline, style::size::outlineWidth));
        p.setBrush(fill);
        // A radius of half the height turns the short sides into half circles.
        p.drawRoundedRect(box, box.height() / 2, box.height() / 2);
        const QFont font = style::Theme::current().font(style::TextRole::labelLarge);
        const QFontMetricsF metrics(font);
        const qreal iconSide = style::size::iconSmall;
        // Icon, gap and label are centred as one group: in a button 200 wide with a group of 120,
        // the icon starts at 40 and the label follows after the gap.
        const qreal total = iconSide + style::spacing::s + metrics.horizontalAdvance(text());
        const qreal left = (width() - total) / 2;
        const QRectF iconRect(left, (height() - iconSide) / 2, iconSide, iconSide);
        p.drawPixmap(iconRect.toRect(),
                     tintedPixmap(m_icon, QSize(int(iconSide), int(iconSide)), devicePixelRatioF(), content));
        p.setPen(content);
        p.setFont(font);
        // Only the left edge of this rectangle matters, as the text is aligned to it. The generous
        // width keeps a rounding difference in the metrics from cutting off the last letter.
        p.drawText(QRectF(iconRect.right() + style::spacing::s, 0, width(), height()),
                   Qt::AlignLeft | Qt::AlignVCenter, text());
    }
    // paintEvent() reads underMouse(), so entering and leaving must each ask for a repaint or the
    // hover colour would not appear or would stay.
    void enterEvent(QEnterEvent *) override { update(); }
    void leaveEvent(QEvent *) override { update(); }

  private:
    bool m_filled;
    QIcon m_icon;
};

// A label in a type-scale role and a colour asked for on every theme change.
QLabel *themedLabel(const QString &text, style::TextRole role, std::function<QColor()> color, QWidget *parent)
{
    auto *label = plainLabel(text, role, parent);
    // Runs once now and again on every theme change. The font is set along with the colour because
    // both come from the theme. The label is the context of the connection, so the connection ends
    // with it.
    const auto apply = [label, role, color = std::move(color)] {
        label->setFont(style::Theme::current().font(role));
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, color());
        label->setPalette(palette);
    };
    apply();
    QObject::connect(&style::Theme::current(), &style::Theme::changed, label, apply);
    return label;
}

// A surface with a rounded outline or fill, painted in theme colours.
class RoundedPanel : public QWidget
{
  public:
    RoundedPanel(std::function<QColor()> fill, qreal radius, QWidget *parent = nullptr)
        : QWidget(parent), m_fill(std::move(fill)), m_radius(radius)
    {
    }

  protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(m_fill());
        p.drawRoundedRect(QRectF(rect()), m_radius, m_radius);
    }

  private:
    std::function<QColor()> m_fill;
    qreal m_radius;
};

QString protocolText(const QString &protocol)
{
    return protocol.toUpper();
}

QCoro::Task<std::optional<LandingProxyData>> openEditPage(QWidget *anchor, store::Store &store,
                                                          std::optional<LandingProxyData> item)
{
    // `item` is copied into the builder, which gets the sheet type as its argument and makes the
    // page for it. An empty `item` opens the page for a new entry.
    auto showing = showExtend(
        anchor, store, [item](SheetType type) { return buildLandingProxyEditPage(type, item); },
        ExtendProps{.maxWidth = landingProxySheetWidth, .blur = true});
    const QVariant result = co_await std::move(showing);
    // handleSave() closes the sheet with a LandingProxyData in the variant. A result of any other
    // kind, such as none at all, means that nothing was saved and becomes an empty optional.
    if (!result.canConvert<LandingProxyData>())
        co_return std::nullopt;
    co_return result.value<LandingProxyData>();
}

QCoro::Task<bool> askDelete(QWidget *anchor, QString name)
{
    const AppLocalizations &text = appLocalizations();
    auto *message = plainLabel(text.landingProxyDeleteConfirm(name), style::TextRole::bodyMedium, nullptr);
    message->setWordWrap(true);
    auto *cancel = new DialogTextButton(text.cancel());
    cancel->setObjectName(QStringLiteral("cancelButton"));
    auto *confirm = new CardActionButton(true, materialIcon(Icons::delete_outline), text.delete_());
    confirm->setObjectName(QStringLiteral("deleteButton"));
    confirm->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    auto *frame = new CommonDialog(text.delete_(), message, {cancel, confirm});
    // The route is looked up at the click and not here, because the frame is put into a route only
    // by showCommonDialog() further down.
    const auto answer = [frame](bool value) {
        if (ModalRoute *route = ModalRoute::of(frame))
            route->pop(QVariant(value));
    };
    QObject::connect(cancel, &QAbstractButton::clicked, frame, [answer] { answer(false); });
    QObject::connect(confirm, &QAbstractButton::clicked, frame, [answer] { answer(true); });
    auto shown = showCommonDialog<bool>(anchor, frame);
    const std::optional<bool> result = co_await std::move(shown);
    // A dialog that ends without either button gives no value, and that counts as "do not delete".
    co_return result.value_or(false);
}

} // namespace

// ---- services ---------------------------------------------------------------------------------------

LandingProxyServices defaultLandingProxyServices(store::Store &store)
{
    // The functions below run long after this one has returned, so they keep a pointer; the store
    // has to outlive the view that holds the services.
    store::Store *at = &store;
    return LandingProxyServices{
        .load = [] { return loadLandingProxyStore(securePreferences()); },
        .save = [](LandingProxyStore list) { return saveLandingProxyStore(securePreferences(), std::move(list)); },
        .restartCore = [at] { return at->notifier(coreActionProvider).restartCore(); },
        .edit = [at](QWidget *anchor, std::optional<LandingProxyData> item) {
            return openEditPage(anchor, *at, std::move(item));
        },
        .confirmDelete = [](QWidget *anchor, QString name) { return askDelete(anchor, std::move(name)); },
    };
}

// ---- LandingProxyCard -------------------------------------------------------------------------------

LandingProxyCard::LandingProxyCard(const LandingProxyData &item, bool active, QWidget *parent)
    : QWidget(parent), m_item(item), m_active(active)
{
    // The card shows the item and the active state it was built with and has no way to change
    // them. LandingProxyView::rebuild() makes new cards whenever the list changes.
    setObjectName(QStringLiteral("landingProxyCard"));
    const AppLocalizations &text = appLocalizations();
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(style::spacing::l, style::spacing::m, style::spacing::s, style::spacing::l);
    column->setSpacing(style::spacing::m);

    auto *row = new QHBoxLayout;
    row->setSpacing(style::spacing::l);
    const auto accent = [active] { return active ? chainColors().primary : chainColors().onSurfaceVariant; };
    row->addWidget(new TintedIcon(materialIcon(active ? Icons::link : Icons::link_off), style::size::icon,
                                  accent, this));
    auto *texts = new QVBoxLayout;
    texts->setSpacing(style::spacing::xxs);
    m_title = themedLabel(item.title(), style::TextRole::titleMedium,
                          [active] { return active ? chainColors().primary : chainColors().onSurface; }, this);
    m_title->setObjectName(QStringLiteral("title"));
    // For protocol "http", host "proxy" and port 8080 this gives "HTTP · proxy:8080". The note
    // about authentication is added when a user name is set; a password alone does not add it.
    QString subtitle = protocolText(item.protocol) + QStringLiteral(" · ") + item.ip + QLatin1Char(':') +
                       QString::number(item.port);
    if (!item.username.isEmpty())
        subtitle += QStringLiteral(" · ") + text.landingProxyAuth();
    m_subtitle = themedLabel(subtitle, style::TextRole::bodySmall, [] { return chainColors().onSurfaceVariant; }, this);
    m_subtitle->setObjectName(QStringLiteral("subtitle"));
    // Long names and host names wrap rather than push the badge and the menu out of the card.
    for (QLabel *label : {m_title, m_subtitle}) {
        label->setWordWrap(true);
        // Height for width lets the row grow as the text wraps. The minimum width has to be 1 and
        // not 0: Qt takes 0 as unset and would fall back to the label's own minimum, which a long
        // host name makes wide.
        QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        policy.setHeightForWidth(true);
        label->setSizePolicy(policy);
        label->setMinimumWidth(1);
    }
    texts->addWidget(m_title);
    texts->addWidget(m_subtitle);
    row->addLayout(texts, 1);
    // An inactive card gets no badge, so the badge pointer is not set here for it.
    if (active) {
        auto *badgeBox = new RoundedPanel([] { return chainColors().primaryContainer; }, style::radius::small, this);
        auto *badgeLayout = new QHBoxLayout(badgeBox);
        badgeLayout->setContentsMargins(style::spacing::s, style::spacing::xxs, style::spacing::s, style::spacing::xxs);
        m_badge = themedLabel(text.landingProxyInUse(), style::TextRole::labelSmall,
                              [] { return chainColors().onPrimaryContainer; }, badgeBox);
        m_badge->setObjectName(QStringLiteral("inUseBadge"));
        badgeLayout->addWidget(m_badge);
        row->addWidget(badgeBox, 0, Qt::AlignVCenter);
    }
    QPointer<LandingProxyCard> self(this);
    // The first function builds the button that opens the menu, the second builds the menu with
    // texts in the language of that moment. The menu's entries go through a guarded pointer
    // because rebuild() may have replaced the card by the time one is pressed.
    auto *menuBox = new CommonPopupBox(
        [this](CommonPopupBox::OpenAction open) {
            auto *button = new IconButton(materialIcon(Icons::more_vert), &AppLocalizations::more);
            button->setObjectName(QStringLiteral("menuButton"));
            QObject::connect(button, &QAbstractButton::clicked, button, [open] { open({}); });
            m_menu = button;
            return button;
        },
        [self] {
            const AppLocalizations &l = appLocalizations();
            std::vector<PopupMenuItemData> items(2);
            items[0].label = l.edit();
            items[0].iconImage = materialIcon(Icons::edit);
            items[0].onPressed = [self] {
                if (self)
                    Q_EMIT self->editRequested();
            };
            items[1].label = l.delete_();
            items[1].iconImage = materialIcon(Icons::delete_outline);
            items[1].onPressed = [self] {
                if (self)
                    Q_EMIT self->deleteRequested();
            };
            return new CommonPopupMenu(std::move(items));
        },
        this);
    row->addWidget(menuBox, 0, Qt::AlignVCenter);
    column->addLayout(row);

    // Both forms send the same signal. The card does not say whether to switch on or off;
    // handleActivate() finds that out by comparing the id with the active one.
    auto *toggle = active ? new CardActionButton(false, materialIcon(Icons::close), text.landingProxyDisable(), this)
                          : new CardActionButton(true, materialIcon(Icons::rocket), text.landingProxyEnable(),
                                                 this);
    toggle->setObjectName(QStringLiteral("toggleButton"));
    m_toggle = toggle;
    connect(toggle, &QAbstractButton::clicked, this, &LandingProxyCard::activateRequested);
    auto *toggleRow = new QHBoxLayout;
    toggleRow->setContentsMargins(0, 0, style::spacing::s, 0);
    toggleRow->addWidget(toggle);
    column->addLayout(toggleRow);
    // The border and background colours are read in paintEvent(), so a repaint is enough to take
    // over a new theme.
    connect(&style::Theme::current(), &style::Theme::changed, this, qOverload<>(&QWidget::update));
}

void LandingProxyCard::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The frame is drawn inside the card by moving the path in by half the pen: for the active
    // card, a pen of 2 moves it by 1 and the stroke fills the outer 2 units without being clipped.
    const qreal width = m_active ? 2 : style::size::outlineWidth;
    const QRectF box = QRectF(rect()).adjusted(width / 2, width / 2, -width / 2, -width / 2);
    p.setPen(QPen(m_active ? chainColors().primary : chainColors().outlineVariant, width));
    p.setBrush(chainColors().surface);
    p.drawRoundedRect(box, style::radius::medium, style::radius::medium);
}

// ---- LandingProxyView -------------------------------------------------------------------------------

LandingProxyView::LandingProxyView(LandingProxyServices services, QWidget *parent)
    : QWidget(parent), m_services(std::move(services))
{
    setObjectName(QStringLiteral("landingProxyView"));
    const AppLocalizations &text = appLocalizations();
    const CompactFilledButton add =
        makeCompactFilledButton(text.add(), DialogTextButton::Look::tonal, QStringLiteral("addButton"));
    // The button stays hidden until the first rebuild() after loading, so nothing can be added to
    // a list that has not arrived. It is not part of this view's layout; buildLandingProxyView()
    // places it among the actions of the sheet's frame.
    add.host->hide();
    m_addAction = add.host;
    m_add = add.button;
    connect(m_add, &QAbstractButton::clicked, this, [this] {
        auto adding = handleAdd();
        // The handle is dropped on purpose: a QCoro task is already running at this point and goes
        // on without it. The same holds for the other handlers started from signals.
        Q_UNUSED(adding);
    });

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_stack = new QStackedWidget(this);
    outer->addWidget(m_stack);

    // The stack holds four pages: busy, failed, empty and list. rebuild() chooses among them, and
    // the busy one is shown until then.
    m_busy = new QWidget(m_stack);
    auto *busyLayout = new QVBoxLayout(m_busy);
    busyLayout->addWidget(new BusyIndicator(32, m_busy), 0, Qt::AlignCenter);
    m_stack->addWidget(m_busy);

    m_failure = new QWidget(m_stack);
    m_failure->setObjectName(QStringLiteral("loadingFailed"));
    auto *failureLayout = new QVBoxLayout(m_failure);
    auto *failureText =
        themedLabel(text.loadingFailed(), style::TextRole::bodyLarge, [] { return chainColors().error; }, m_failure);
    failureText->setAlignment(Qt::AlignCenter);
    failureText->setWordWrap(true);
    failureLayout->addWidget(failureText, 0, Qt::AlignCenter);
    m_stack->addWidget(m_failure);

    m_empty = new QWidget(m_stack);
    m_empty->setObjectName(QStringLiteral("emptyState"));
    auto *emptyLayout = new QVBoxLayout(m_empty);
    emptyLayout->setSpacing(style::spacing::m);
    emptyLayout->addStretch(1);
    emptyLayout->addWidget(new TintedIcon(materialIcon(Icons::swap_calls), 56,
                                          [] { return style::withOpacity(chainColors().onSurfaceVariant, 0.5); },
                                          m_empty),
                           0, Qt::AlignHCenter);
    auto *emptyTitle = themedLabel(text.landingProxyNoItems(), style::TextRole::titleMedium,
                                   [] { return chainColors().onSurfaceVariant; }, m_empty);
    auto *emptyHint = themedLabel(text.landingProxyAddHint(), style::TextRole::bodySmall,
                                  [] { return style::withOpacity(chainColors().onSurfaceVariant, 0.7); }, m_empty);
    for (QLabel *label : {emptyTitle, emptyHint}) {
        label->setAlignment(Qt::AlignCenter);
        label->setWordWrap(true);
        emptyLayout->addWidget(label);
    }
    emptyLayout->addStretch(1);
    m_stack->addWidget(m_empty);

    auto *scroll = new QScrollArea(m_stack);
    scroll->setFrameShape(QFrame::NoFrame);
    // The content takes the width of the viewport, and with the horizontal bar off long texts have
    // to wrap instead of widening the page.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    m_listPage = scroll;
    auto *content = new QWidget;
    content->setAutoFillBackground(false);
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(style::spacing::l, style::spacing::s, style::spacing::l, style::spacing::l);
    column->setSpacing(style::spacing::m);

    // The container at its full strength, where its "on" colour reads at every seed.
    m_banner = new RoundedPanel([] { return chainColors().primaryContainer; }, style::radius::medium, content);
    m_banner->setObjectName(QStringLiteral("infoBanner"));
    auto *bannerRow = new QHBoxLayout(m_banner);
    bannerRow->setContentsMargins(style::spacing::m, style::spacing::m, style::spacing::m, style::spacing::m);
    bannerRow->setSpacing(style::spacing::m);
    bannerRow->addWidget(new TintedIcon(materialIcon(Icons::info_outline), 20,
                                        [] { return chainColors().onPrimaryContainer; }, m_banner),
                         0, Qt::AlignTop);
    auto *bannerText = themedLabel(text.landingProxyInfo(), style::TextRole::bodySmall,
                                   [] { return chainColors().onPrimaryContainer; }, m_banner);
    bannerText->setWordWrap(true);
    bannerRow->addWidget(bannerText, 1);
    column->addWidget(m_banner);
    // The cards have a layout of their own, so rebuild() can empty it completely without touching
    // the banner above or the stretch below.
    m_cards = new QVBoxLayout;
    m_cards->setSpacing(style::spacing::m);
    column->addLayout(m_cards);
    column->addStretch(1);
    scroll->setWidget(content);
    m_stack->addWidget(scroll);

    // Loading starts last. The coroutine runs at once up to its first real wait and, with a load
    // that is already finished, may get as far as rebuild(), which needs the stack, the card
    // layout and the add button.
    m_stack->setCurrentWidget(m_busy);
    auto loading = load();
    Q_UNUSED(loading);
}

LandingProxyView::~LandingProxyView() = default;

// Returns the cards in list order. Cards that rebuild() has discarded are missing here even before
// they are destroyed, as they were taken out of the layout first.
std::vector<LandingProxyCard *> LandingProxyView::cards() const
{
    std::vector<LandingProxyCard *> out;
    for (int i = 0; i < m_cards->count(); ++i) {
        if (auto *card = qobject_cast<LandingProxyCard *>(m_cards->itemAt(i)->widget()))
            out.push_back(card);
    }
    return out;
}

QWidget *LandingProxyView::currentBody() const
{
    return m_stack->currentWidget();
}

QCoro::Task<> LandingProxyView::load()
{
    QPointer<LandingProxyView> self(this);
    auto loading = m_services.load();
    LandingProxyLoad loaded = co_await std::move(loading);
    // If the view was closed while loading, the result is dropped, since there are no members left
    // to write to.
    if (!self)
        co_return;
    m_store = std::move(loaded.store);
    m_failed = loaded.failed;
    // Must be cleared before rebuild(), which would otherwise keep the busy page and hide the add
    // button. This is the one place that ends the loading state.
    m_loading = false;
    rebuild();
}

QCoro::Task<> LandingProxyView::save()
{
    // A list the user changed replaces whatever was stored, a value that could not be read included.
    m_failed = false;
    // Nothing of the view is touched after this wait, so there is no guard here; callers hold
    // their own and check it before they rebuild.
    auto saving = m_services.save(m_store);
    co_await std::move(saving);
}

// Brings the page in line with m_loading, m_failed and m_store by building everything in the list
// anew. It does no saving, so a handler calls it after save().
void LandingProxyView::rebuild()
{
    // A card may be in the middle of sending the signal that led here, so it is hidden now and
    // destroyed later from the event loop; deleting it directly would pull it from under its own
    // call. The layout item belongs to us once taken out and can go at once.
    while (QLayoutItem *entry = m_cards->takeAt(0)) {
        if (QWidget *widget = entry->widget()) {
            widget->hide();
            widget->deleteLater();
        }
        delete entry;
    }
    m_addAction->setVisible(!m_loading);
    // The order of the tests matters: a failed load may come with no items and has to show the
    // failure, not the invitation to add a first entry.
    if (m_loading) {
        m_stack->setCurrentWidget(m_busy);
    } else if (m_failed) {
        m_stack->setCurrentWidget(m_failure);
    } else if (m_store.items.empty()) {
        m_stack->setCurrentWidget(m_empty);
    } else {
        for (const LandingProxyData &item : m_store.items) {
            auto *card = new LandingProxyCard(item, m_store.isActive(item));
            // The connections keep the id and not the item: the reference points into
            // m_store.items, whose elements can move or vanish while the card is still there.
            const QString id = item.id;
            connect(card, &LandingProxyCard::activateRequested, this, [this, id] {
                auto activating = handleActivate(id);
                Q_UNUSED(activating);
            });
            connect(card, &LandingProxyCard::editRequested, this, [this, id] {
                auto editing = handleEdit(id);
                Q_UNUSED(editing);
            });
            connect(card, &LandingProxyCard::deleteRequested, this, [this, id] {
                auto deleting = handleDelete(id);
                Q_UNUSED(deleting);
            });
            m_cards->addWidget(card);
        }
        m_stack->setCurrentWidget(m_listPage);
    }
    // Sent after every rebuild, the first one after loading included, when the right page is
    // already in place.
    Q_EMIT changed();
}

// Switches the entry on, or off if it is the active one. With "a" active, pressing "a" leaves none
// active and pressing "b" makes "b" the active one, so there is never more than one. `id` is taken
// by value because rebuild() discards the card whose connection supplied it.
QCoro::Task<> LandingProxyView::handleActivate(QString id)
{
    QPointer<LandingProxyView> self(this);
    // Taken before the waits: the restart runs also when the view closes meanwhile.
    const auto restart = m_services.restartCore;
    if (m_store.activeId == id)
        m_store.activeId.reset();
    else
        m_store.activeId = id;
    co_await save();
    // Just the redraw depends on the view; the restart below uses the local copy of the function
    // and comes after the save has ended.
    if (self)
        rebuild();
    co_await restart();
}

// A page closed without saving leaves the list alone. A new entry goes to the end and is not made
// active, so the core needs no restart.
QCoro::Task<> LandingProxyView::handleAdd()
{
    QPointer<LandingProxyView> self(this);
    auto editing = m_services.edit(this, std::nullopt);
    std::optional<LandingProxyData> item = co_await std::move(editing);
    if (!self || !item)
        co_return;
    m_store.items.push_back(std::move(*item));
    co_await save();
    if (self)
        rebuild();
}

QCoro::Task<> LandingProxyView::handleEdit(QString id)
{
    QPointer<LandingProxyView> self(this);
    // This pointer is good only up to the wait: the item is handed to the edit page here, and
    // afterwards the list is searched again by id.
    const LandingProxyData *found = m_store.find(id);
    if (!found)
        co_return;
    auto editing = m_services.edit(this, *found);
    std::optional<LandingProxyData> edited = co_await std::move(editing);
    if (!self || !edited)
        co_return;
    // Looked up again: the list may have changed while the page was open.
    for (LandingProxyData &item : m_store.items) {
        // The edit page keeps the id of the entry it was opened with, so this finds the same one
        // and replaces it in place; its position in the list does not change.
        if (item.id == edited->id)
            item = *edited;
    }
    co_await save();
    if (self)
        rebuild();
}

// Deletes after a confirmation. The core is restarted when the deleted entry was the active one;
// removing another entry changes nothing it uses.
QCoro::Task<> LandingProxyView::handleDelete(QString id)
{
    QPointer<LandingProxyView> self(this);
    const LandingProxyData *found = m_store.find(id);
    if (!found)
        co_return;
    // The name is fetched before the wait, and `found` is not used after it, as the list may
    // change while the question is open.
    auto asking = m_services.confirmDelete(this, found->name());
    const bool confirmed = co_await std::move(asking);
    if (!self || !confirmed)
        co_return;
    // Copied out of the view before the save, so the restart at the end can run even if the view
    // is gone by then.
    const auto restart = m_services.restartCore;
    // Has to be known before activeId is cleared below, because it also decides about the restart.
    // Clearing the id keeps the store from naming an entry that no longer exists.
    const bool wasActive = m_store.activeId == id;
    std::erase_if(m_store.items, [&id](const LandingProxyData &item) { return item.id == id; });
    if (wasActive)
        m_store.activeId.reset();
    co_await save();
    if (self)
        rebuild();
    if (wasActive)
        co_await restart();
}

QWidget *buildLandingProxyView(SheetType type, LandingProxyServices services)
{
    auto *view = new LandingProxyView(std::move(services));
    // The frame takes both the view and its add button, which the view created but did not lay
    // out. The title is passed as a function here, unlike the edit page's, which is a finished
    // text.
    auto *frame = new AdaptiveSheetScaffold(type, view, [] { return appLocalizations().landingProxy(); },
                                            {view->addAction()});
    frame->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    return frame;
}

QCoro::Task<> openLandingProxyView(QWidget *anchor, store::Store &store)
{
    store::Store *at = &store;
    auto showing = showExtend(
        anchor, store,
        [at](SheetType type) { return buildLandingProxyView(type, defaultLandingProxyServices(*at)); },
        ExtendProps{.maxWidth = landingProxySheetWidth, .blur = true});
    co_await std::move(showing);
}

// ---- LandingProxyEditPage ---------------------------------------------------------------------------

namespace {

// A form row: the field's icon on the left, the field in the remaining width.
QWidget *fieldRow(QIcon icon, QWidget *field, QWidget *parent)
{
    auto *row = new QWidget(parent);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(style::spacing::m);
    layout->addWidget(new TintedIcon(std::move(icon), style::size::icon, [] { return chainColors().onSurfaceVariant; }, row),
                      0, Qt::AlignTop | Qt::AlignHCenter);
    layout->itemAt(0)->widget()->setContentsMargins(0, 16, 0, 0);
    layout->addWidget(field, 1);
    return row;
}

// The fields look like those of the account forms; a page of settings types no e-mail, so the keyboard
// hints are the field's own.
TextFieldOptions fieldOptions(const QString &label, std::optional<QString> hint, TextValidator validator = {},
                              Qt::InputMethodHints hints = Qt::ImhNoAutoUppercase)
{
    // Starts from the options of the account forms and replaces two of them. The hint is set again
    // because an absent hint has to stay absent, while the call above can take it only as an empty
    // text.
    TextFieldOptions options = authFormFieldOptions(label, hint.value_or(QString()), std::move(validator));
    options.hintText = std::move(hint);
    options.inputMethodHints = hints;
    return options;
}

QIcon personIcon()
{
    return materialIcon(Icons::person);
}

} // namespace

// Blanks alone count as empty, matching the trimming in submit(). Beyond that the text is not
// examined, so any host name or address form is accepted here.
std::optional<QString> LandingProxyEditPage::validateServer(const QString &text)
{
    if (text.trimmed().isEmpty())
        return appLocalizations().landingProxyServerRequired();
    return std::nullopt;
}

// Distinguishes a missing port from a wrong one. After trimming, the whole text must be a decimal
// number from 1 to 65535: "8080" and "65535" pass, while "0", "65536" and "80a" are reported as
// invalid.
std::optional<QString> LandingProxyEditPage::validatePort(const QString &text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return appLocalizations().landingProxyPortRequired();
    bool ok = false;
    const int port = trimmed.toInt(&ok, 10);
    if (!ok || port < 1 || port > 65535)
        return appLocalizations().landingProxyPortInvalid();
    return std::nullopt;
}

LandingProxyEditPage::LandingProxyEditPage(std::optional<LandingProxyData> item, QWidget *parent)
    : QWidget(parent), m_original(std::move(item))
{
    setObjectName(QStringLiteral("landingProxyEditPage"));
    const AppLocalizations &text = appLocalizations();
    // A new entry starts from a default-constructed item, so the fields below are filled the same
    // way for adding and editing.
    const LandingProxyData start = m_original.value_or(LandingProxyData{});

    // Created here but not put into the page's layout; buildLandingProxyEditPage() places it among
    // the actions of the frame.
    auto *save = new AccountButton(AccountButton::Look::filled, text.save());
    save->setCompact(true);
    save->setObjectName(QStringLiteral("saveButton"));
    m_save = save;
    connect(save, &QAbstractButton::clicked, this, &LandingProxyEditPage::handleSave);

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    outer->addWidget(scroll);
    auto *form = new QWidget;
    form->setAutoFillBackground(false);
    auto *column = new QVBoxLayout(form);
    column->setContentsMargins(style::spacing::l, style::spacing::l, style::spacing::l, style::spacing::l);
    column->setSpacing(style::spacing::l);

    m_name = new OutlinedTextField(fieldOptions(text.landingProxyNameOptional(), text.landingProxyNameHint()),
                                   start.label, form);
    m_name->setObjectName(QStringLiteral("nameField"));
    column->addWidget(fieldRow(materialIcon(Icons::style), m_name, form));

    m_protocol = new CommonDropdown(form);
    m_protocol->setObjectName(QStringLiteral("protocolBox"));
    // The text is for the user and the data is what submit() stores, so a caption can change
    // without affecting saved entries. The index chosen below relies on this order: 0 is SOCKS5
    // and 1 is HTTP, and a protocol other than HTTP shows as SOCKS5.
    m_protocol->addItem(QStringLiteral("SOCKS5"), QString::fromLatin1(LandingProtocols::socks5));
    m_protocol->addItem(QStringLiteral("HTTP"), QString::fromLatin1(LandingProtocols::http));
    m_protocol->setCurrentIndex(start.protocol == QLatin1String(LandingProtocols::http) ? 1 : 0);
    auto *protocolBlock = new QWidget(form);
    auto *protocolLayout = new QVBoxLayout(protocolBlock);
    protocolLayout->setContentsMargins(0, 0, 0, 0);
    protocolLayout->setSpacing(style::spacing::xs);
    protocolLayout->addWidget(themedLabel(text.landingProxyProtocol(), style::TextRole::bodySmall,
                                          [] { return chainColors().onSurfaceVariant; }, protocolBlock));
    protocolLayout->addWidget(m_protocol);
    column->addWidget(fieldRow(materialIcon(Icons::hub), protocolBlock, form));

    m_server = new OutlinedTextField(
        fieldOptions(text.landingProxyServer(), text.landingProxyServerHint(), &LandingProxyEditPage::validateServer),
        start.ip, form);
    m_server->setObjectName(QStringLiteral("serverField"));
    column->addWidget(fieldRow(materialIcon(Icons::dns), m_server, form));

    TextFieldOptions portOptions =
        fieldOptions(text.landingProxyPort(), text.landingProxyPortHint(), &LandingProxyEditPage::validatePort);
    // This is a hint for on-screen keyboards and not a check, so validatePort() still has to
    // refuse anything that is not a port.
    portOptions.inputMethodHints = Qt::ImhDigitsOnly;
    portOptions.submitOnEnter = false;
    m_port = new OutlinedTextField(portOptions, QString::number(start.port), form);
    m_port->setObjectName(QStringLiteral("portField"));
    column->addWidget(fieldRow(materialIcon(Icons::adjust), m_port, form));

    auto *authHeading = themedLabel(text.landingProxyAuthOptional(), style::TextRole::titleSmall,
                                    [] { return chainColors().primary; }, form);
    authHeading->setObjectName(QStringLiteral("authHeading"));
    column->addWidget(authHeading);

    m_username = new OutlinedTextField(fieldOptions(text.landingProxyUsername(), std::nullopt), start.username, form);
    m_username->setObjectName(QStringLiteral("usernameField"));
    column->addWidget(fieldRow(personIcon(), m_username, form));

    // Authentication is optional, so the validator accepts every text, an empty one included.
    m_password = new AuthPasswordField(
        AuthPasswordField::Options{
            .label = text.landingProxyPassword(),
            .validator = [](const QString &) -> std::optional<QString> { return std::nullopt; },
            .eyeShowsState = true},
        form);
    m_password->setObjectName(QStringLiteral("passwordField"));
    m_password->setText(start.password);
    column->addWidget(fieldRow(materialIcon(Icons::key), m_password, form));
    column->addStretch(1);
    scroll->setWidget(form);
}

QString LandingProxyEditPage::title() const
{
    return isEditing() ? appLocalizations().landingProxyEditTitle() : appLocalizations().landingProxyAddTitle();
}

// Turns the fields into an item, or returns nothing if the server or the port is not valid. It
// neither stores the item nor closes the page; handleSave() passes the result on.
std::optional<LandingProxyData> LandingProxyEditPage::submit()
{
    // Both run, so every failing field shows its message.
    const bool serverOk = m_server->validate();
    const bool portOk = m_port->validate();
    if (!serverOk || !portOk)
        return std::nullopt;
    LandingProxyData item;
    // An edited entry keeps its id, by which handleEdit() finds it and the store knows which one
    // is active. A new id is made for a new entry only.
    item.id = m_original ? m_original->id : newLandingProxyId();
    item.label = m_name->text().trimmed();
    item.ip = m_server->text().trimmed();
    // The validator has already accepted this text, trimmed and read in the same way, so the
    // default port is a fallback that a validated field does not reach.
    bool ok = false;
    const int port = m_port->text().trimmed().toInt(&ok, 10);
    item.port = ok ? port : LandingProxyData::defaultPort;
    item.username = m_username->text().trimmed();
    item.password = m_password->text().trimmed();
    item.protocol = m_protocol->currentData().toString();
    return item;
}

// With an invalid field the page stays open and shows the messages. Otherwise the item travels in
// a variant as the sheet's result, which openEditPage() unpacks again.
void LandingProxyEditPage::handleSave()
{
    if (const std::optional<LandingProxyData> item = submit())
        popSheet(this, QVariant::fromValue(*item));
}

QWidget *buildLandingProxyEditPage(SheetType type, std::optional<LandingProxyData> item)
{
    auto *page = new LandingProxyEditPage(std::move(item));
    // The title is read from the page once, as the choice between adding and editing is settled
    // when the page is built.
    auto *frame = new AdaptiveSheetScaffold(type, page, page->title(), {page->saveButton()});
    frame->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    return frame;
}

// ---- LandingProxyButton -----------------------------------------------------------------------------

LandingProxyButton::LandingProxyButton(store::Store &store, QWidget *parent) : QWidget(parent), m_store(store)
{
    setObjectName(QStringLiteral("landingProxyButton"));
    auto *chevronRow = new QWidget;
    auto *chevronLayout = new QHBoxLayout(chevronRow);
    chevronLayout->setContentsMargins(style::spacing::l, 0, style::spacing::l, style::spacing::m);
    chevronLayout->addStretch(1);
    chevronLayout->addWidget(
        new TintedIcon(materialIcon(Icons::chevron_right), style::size::icon, [] { return chainColors().onSurfaceVariant; },
                       chevronRow));
    // The card keeps this callback, so it checks a guarded pointer before it uses the button.
    QPointer<LandingProxyButton> self(this);
    m_card = CommonCard::build(CommonCardOptions{
        .onPressed =
            [self] {
                if (self) {
                    auto opening = self->open();
                    Q_UNUSED(opening);
                }
            },
        .child = chevronRow,
        .info = Info{.label = appLocalizations().landingProxy(), .icon = materialIcon(Icons::swap_calls)},
    });
    m_card->setParent(this);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_card);
    // The height is that of one unit of the dashboard's grid helper at the current text scale,
    // rounded to whole pixels. sizeHint() computes it in the same way, so the two have to be
    // changed together.
    setFixedHeight(int(std::lround(getWidgetHeight(1, style::Theme::current().textScale()))));
}

QSize LandingProxyButton::sizeHint() const
{
    return {QWidget::sizeHint().width(), int(std::lround(getWidgetHeight(1, style::Theme::current().textScale())))};
}

QCoro::Task<> LandingProxyButton::open()
{
    // `m_store` is read before the wait and no member is used after it, so the tile may go away
    // while the sheet is open.
    auto opening = openLandingProxyView(this, m_store);
    co_await std::move(opening);
}

// Takes nothing but a parent, so the store comes from the program's global state instead of the
// caller.
QWidget *createLandingProxyTile(QWidget *parent)
{
    return new LandingProxyButton(globalState().container(), parent);
}

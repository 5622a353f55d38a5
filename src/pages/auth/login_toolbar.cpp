/*
 * Draws the sign-in page's tool row (language, theme and an optional customer service button) and
 * the popup menu its first two buttons open. Opening a menu builds a list of entries from the
 * current settings; a mouse release or key press activates a row, which reports its value and then
 * closes the menu's route. The toolbar writes that value to the settings store and redraws its own
 * buttons from store, locale and remote configuration changes, so the store stays the source of
 * what they show. The customer service button exists only while the remote configuration asks for
 * it, so code touching it must expect null.
 */
#include "pages/auth/login_toolbar.h"

#include "common/store/store.h"
#include "l10n/app_localizations.h"
#include "models/remote_config.h"
#include "pages/auth/auth_page_kit.h"
#include "providers/config.h"
#include "providers/status_manager.h"
#include "widgets/keyboard_focus.h"
#include "widgets/list_section.h"
#include "widgets/modal_route.h"
#include "widgets/popup_box.h"
#include "widgets/style_tokens.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

namespace {

// Free space above the first row and below the last. entryRect and sizeHint both count it, so
// painting, hit testing and the popup's size stay in step.
constexpr int kMenuPadding = 6;
constexpr int kMarkWidth = 18;

QFont menuFont(bool bold)
{
    QFont font = style::Theme::current().font(style::TextRole::bodyLarge);
    style::setTextPixelSize(font, 15);
    style::setTextWeight(font, bold ? QFont::Bold : QFont::Normal);
    return font;
}

} // namespace

// ---- AuthToolbarMenu ---------------------------------------------------------------------------------

AuthToolbarMenu::AuthToolbarMenu(std::vector<AuthMenuEntry> entries, bool checkAtStart, QWidget *parent)
    : QWidget(parent), m_entries(std::move(entries)), m_checkAtStart(checkAtStart)
{
    // Without mouse tracking Qt sends move events only while a button is held, and rows would not
    // light up under a resting pointer. The focus policy lets the menu take the arrow and Enter
    // keys.
    setObjectName(QStringLiteral("authToolbarMenu"));
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
}

int AuthToolbarMenu::entryHeight(const AuthMenuEntry &entry) const
{
    return entry.kind == AuthMenuEntry::Kind::divider ? 1 : rowHeight;
}

// Walks down from the top padding, adding row heights until the index is reached, because dividers
// are 1 high and other rows are rowHeight. An index outside the list gives a null rectangle, which
// contains no point.
QRect AuthToolbarMenu::entryRect(int index) const
{
    int y = kMenuPadding;
    for (int i = 0; i < int(m_entries.size()); ++i) {
        const int h = entryHeight(m_entries[size_t(i)]);
        if (i == index)
            return QRect(0, y, width(), h);
        y += h;
    }
    return {};
}

// Returns -1 for dividers and for the padding, so the callers treat those places as no row at all.
int AuthToolbarMenu::entryAt(const QPoint &pos) const
{
    for (int i = 0; i < int(m_entries.size()); ++i) {
        if (m_entries[size_t(i)].kind != AuthMenuEntry::Kind::divider && entryRect(i).contains(pos))
            return i;
    }
    return -1;
}

// Width is that of the widest row, but at least 200; dividers add height only. showMenu needs this
// size before the menu is laid out, and the sums have to follow the offsets used in paintEvent.
QSize AuthToolbarMenu::sizeHint() const
{
    int width = 200;
    int height = 2 * kMenuPadding;
    for (const AuthMenuEntry &entry : m_entries) {
        height += entryHeight(entry);
        if (entry.kind == AuthMenuEntry::Kind::divider)
            continue;
        // Measured in bold even for unmarked rows, so a title still fits when its entry is the
        // marked one and the menu does not change width with the choice.
        const int text = QFontMetrics(menuFont(true)).horizontalAdvance(entry.title);
        // Left margin, icon, gap, title and right margin. A title 100 wide gives 168; a toggle
        // adds 56 for its switch and makes 224, while a link adds 30 and makes 198, which the
        // minimum of 200 absorbs.
        int row = 16 + 22 + 14 + text + 16;
        if (entry.kind == AuthMenuEntry::Kind::toggle)
            row += 12 + 44;
        else if (entry.kind == AuthMenuEntry::Kind::link || !m_checkAtStart)
            row += 12 + 18;
        width = std::max(width, row);
    }
    return {width, height};
}

void AuthToolbarMenu::paintEvent(QPaintEvent *)
{
    const style::Theme &theme = style::Theme::current();
    const ColorScheme &colors = theme.colors();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(style::withOpacity(colors.outlineVariant, 0.5), 1));
    painter.setBrush(colors.surfaceContainer);
    // The half-pixel inset centres the 1 wide outline on whole pixels and keeps it inside the
    // widget.
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 16, 16);

    for (int i = 0; i < int(m_entries.size()); ++i) {
        const AuthMenuEntry &entry = m_entries[size_t(i)];
        const QRect row = entryRect(i);
        if (entry.kind == AuthMenuEntry::Kind::divider) {
            paintDividerLine(painter, QRectF(row.left(), row.top(), row.width(), 1), colors.outlineVariant);
            continue;
        }
        if (i == m_hover)
            painter.fillRect(row, style::withOpacity(colors.onSurface, style::stateLayer::hover));
        // True only for a toggle that is switched on. It tints the icon like a marked row does,
        // while the title colour below depends on the mark alone.
        const bool on = entry.kind == AuthMenuEntry::Kind::toggle && entry.on;
        const QColor accent = entry.marked || on ? colors.primary : colors.onSurface;
        int x = 16;
        const int iconTop = row.top() + (row.height() - 22) / 2;
        if (m_checkAtStart && entry.kind == AuthMenuEntry::Kind::item) {
            if (entry.marked)
                paintIcon(painter, Icons::check, QRectF(x, row.top() + (row.height() - kMarkWidth) / 2.0,
                                                                kMarkWidth, kMarkWidth),
                              colors.primary);
            // The column is skipped for unmarked rows too, so titles line up at 16 + 18 + 12 = 46
            // whether or not a check stands before them.
            x += kMarkWidth + 12;
        } else if (entry.icon) {
            QColor iconColor = accent;
            if (entry.kind == AuthMenuEntry::Kind::link)
                iconColor = style::withOpacity(colors.primary, 0.85);
            paintIcon(painter, *entry.icon, QRectF(x, iconTop, 22, 22), iconColor);
            x += 22 + 14;
        }
        const bool bold = entry.marked;
        QFont font = menuFont(bold);
        if (entry.kind == AuthMenuEntry::Kind::link)
            style::setTextWeight(font, QFont::Medium);
        painter.setFont(font);
        painter.setPen(entry.marked ? colors.primary : colors.onSurface);
        painter.drawText(QRect(x, row.top(), row.width() - x - 16, row.height()),
                         Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine, entry.title);
        // QRect::right() is left + width - 1, so a row 200 wide gives 183 here. The switch then
        // spans 143 to 183, with its knob centred at 171 when on and at 155 when off.
        const int right = row.right() - 16;
        if (entry.kind == AuthMenuEntry::Kind::toggle) {
            const QRectF track(right - 40, row.center().y() - 12, 40, 24);
            painter.setPen(on ? Qt::NoPen : QPen(colors.outline, 2));
            painter.setBrush(on ? colors.primary : colors.surfaceContainerHighest);
            painter.drawRoundedRect(track, 12, 12);
            painter.setPen(Qt::NoPen);
            painter.setBrush(on ? colors.onPrimary : colors.outline);
            // The knob is larger when on. Its centre stays 12 from the track's end, so radius 9
            // leaves a margin of 3 and radius 6 one of 6.
            const qreal knob = on ? 9 : 6;
            painter.drawEllipse(QPointF(on ? track.right() - 12 : track.left() + 12, track.center().y()), knob, knob);
        } else if (entry.kind == AuthMenuEntry::Kind::link) {
            paintIcon(painter, Icons::chevron_right, QRectF(right - 18, row.center().y() - 9, 18, 18),
                          colors.onSurfaceVariant);
        } else if (!m_checkAtStart && entry.marked) {
            paintIcon(painter, Icons::check, QRectF(right - 18, row.center().y() - 9, 18, 18), colors.primary);
        }
    }
}

void AuthToolbarMenu::mouseMoveEvent(QMouseEvent *event)
{
    // The pointer and the arrow keys share m_hover, so whichever moved last decides the
    // highlighted row and what Enter activates. Repainting waits for a change of row, as moves
    // within one arrive often.
    const int hover = entryAt(event->position().toPoint());
    if (hover != m_hover) {
        m_hover = hover;
        update();
    }
}

void AuthToolbarMenu::leaveEvent(QEvent *)
{
    // This also drops a row picked with the arrow keys; Enter then does nothing until a row is
    // highlighted again.
    m_hover = -1;
    update();
}

void AuthToolbarMenu::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    const int index = entryAt(event->position().toPoint());
    if (index >= 0)
        activate(index);
}

void AuthToolbarMenu::keyPressEvent(QKeyEvent *event)
{
    const int count = int(m_entries.size());
    // Moves the highlight and skips dividers, wrapping at the ends. In the theme menu of 7
    // entries, Down from row 2 passes the divider at 3 and lands on 4, and Down from 6 gives (6 +
    // 1 + 7) % 7 = 0. The loop makes at most count steps, so a menu of dividers cannot hang it,
    // and an empty menu never reaches the modulo.
    const auto step = [&](int direction) {
        int next = m_hover;
        for (int i = 0; i < count; ++i) {
            next = (next + direction + count) % count;
            if (m_entries[size_t(next)].kind != AuthMenuEntry::Kind::divider)
                break;
        }
        m_hover = next;
        update();
    };
    switch (event->key()) {
    case Qt::Key_Down:
        step(1);
        return;
    case Qt::Key_Up:
        step(-1);
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
        if (m_hover >= 0)
            activate(m_hover);
        return;
    default:
        QWidget::keyPressEvent(event);
    }
}

// Common end of mouse and keyboard input. Items and links report through the chosen signal, a
// toggle through onToggle, and a divider does nothing and leaves the menu open.
void AuthToolbarMenu::activate(int index)
{
    if (index < 0 || index >= int(m_entries.size()))
        return;
    AuthMenuEntry &entry = m_entries[size_t(index)];
    switch (entry.kind) {
    case AuthMenuEntry::Kind::divider:
        return;
    case AuthMenuEntry::Kind::toggle:
        // The menu flips its own copy of the entry first, since its entries are a snapshot from
        // when it was opened and do not follow the store. onToggle then receives the new state.
        entry.on = !entry.on;
        update();
        if (onToggle)
            onToggle(entry.on);
        // The row cannot be chosen, so the switch closes the menu itself.
        close(QVariant());
        return;
    case AuthMenuEntry::Kind::item:
    case AuthMenuEntry::Kind::link:
        // The listeners get the value before the route is popped, so the choice does not depend on
        // the menu outliving its closing.
        Q_EMIT chosen(entry.value);
        close(QVariant(entry.value));
        return;
    }
}

// Pops the route the menu is shown in, with the value as its result; a toggle passes an invalid
// QVariant. Outside a route there is nothing to pop and the call has no effect.
void AuthToolbarMenu::close(const QVariant &value)
{
    if (ModalRoute *route = ModalRoute::of(this))
        route->pop(value);
}

// ---- LoginPageToolbar --------------------------------------------------------------------------------

LoginToolbarHooks &loginToolbarHooks()
{
    // One set of hooks for the whole process, made on first use and handed out by reference so
    // that other code can fill it in. The toolbar reads a hook at the moment of the click, so it
    // may be set after the toolbar was built.
    static LoginToolbarHooks hooks;
    return hooks;
}

const QStringList &LoginPageToolbar::supportedLocales()
{
    // The order here is the order of the language menu. The tags are also the values stored as the
    // locale and are compared as exact strings, so a changed spelling would leave an already saved
    // choice without a marked row.
    static const QStringList tags{QStringLiteral("en"), QStringLiteral("ja"),    QStringLiteral("ko"),
                                  QStringLiteral("ru"), QStringLiteral("vi"),    QStringLiteral("zh_CN"),
                                  QStringLiteral("zh_TW")};
    return tags;
}

QString LoginPageToolbar::localeLabel(const QString &tag)
{
    return appLocalizations().languageName(tag);
}

LoginPageToolbar::LoginPageToolbar(store::Store &store, bool desktop, QWidget *parent)
    : QWidget(parent), m_store(store), m_desktop(desktop)
{
    setObjectName(QStringLiteral("loginToolbar"));
    m_row = new QHBoxLayout(this);
    m_row->setContentsMargins(0, 0, 0, 0);
    m_row->setSpacing(0);
    m_language = new AuthToolbarButton(Icons::translate, desktop, this);
    m_language->setObjectName(QStringLiteral("languageButton"));
    m_theme = new AuthToolbarButton(Icons::palette, desktop, this);
    m_theme->setObjectName(QStringLiteral("themeButton"));
    m_row->addWidget(m_language);
    m_row->addSpacing(25);
    m_row->addWidget(m_theme);
    // The stretch has to remain the last item of the row: refreshCustomerService inserts its
    // widgets just before it by position.
    m_row->addStretch(1);

    connect(m_language, &QAbstractButton::clicked, this, &LoginPageToolbar::openLanguageMenu);
    connect(m_theme, &QAbstractButton::clicked, this, &LoginPageToolbar::openThemeMenu);

    m_subscriptions.push_back(m_store.listen(
        appSettingProvider, [this](const AppSettingProps *, const AppSettingProps &) { refreshLanguage(); }));
    m_subscriptions.push_back(
        m_store.listen(themeSettingProvider, [this](const ThemeProps *, const ThemeProps &) { refreshTheme(); }));
    connect(&remoteConfigSource(), &RemoteConfigSource::changed, this, [this] { refreshCustomerService(); });
    // Tooltips and language names are translated texts, so a new locale needs both refreshes. The
    // customer service tooltip is renewed inside refreshLanguage.
    connect(&localeNotifier(), &LocaleNotifier::changed, this, [this] {
        refreshLanguage();
        refreshTheme();
    });
    refreshLanguage();
    refreshTheme();
    refreshCustomerService();
}

LoginPageToolbar::~LoginPageToolbar() = default;

void LoginPageToolbar::setDesktop(bool desktop)
{
    // Kept as well as passed on, because a customer service button created later is built with
    // this value.
    m_desktop = desktop;
    for (AuthToolbarButton *button : {m_language, m_theme, m_customerService.data()}) {
        if (button)
            button->setDesktop(desktop);
    }
    refreshTheme();
}

void LoginPageToolbar::setMobileForeground(QColor color, bool lightBand)
{
    // Remembered for the same reason: refreshCustomerService gives both values to a button that
    // appears after this call.
    m_mobileForeground = color;
    m_lightBand = lightBand;
    for (AuthToolbarButton *button : {m_language, m_theme, m_customerService.data()}) {
        if (button)
            button->setMobileForeground(color, lightBand);
    }
}

void LoginPageToolbar::refreshLanguage()
{
    const std::optional<QString> locale = m_store.read(appSettingProvider).locale;
    // No locale, or an empty one, means the system language; the button then has no label, only
    // its icon.
    m_language->setLabel(locale && !locale->isEmpty() ? localeLabel(*locale) : QString());
    m_language->setToolTip(appLocalizations().language());
    if (m_customerService)
        m_customerService->setToolTip(appLocalizations().onlineCustomerService());
    // The page places the row without a layout: it keeps itself as wide as the whole name.
    adjustSize();
}

// The dot marks a fixed light or dark mode with its own colour; following the system shows none.
void LoginPageToolbar::refreshTheme()
{
    const ThemeMode mode = m_store.read(themeSettingProvider).themeMode;
    switch (mode) {
    case ThemeMode::system:
        m_theme->setDot(std::nullopt);
        break;
    case ThemeMode::light:
        m_theme->setDot(QColor(0xFFFFC107));
        break;
    case ThemeMode::dark:
        m_theme->setDot(QColor(0xFF3F51B5));
        break;
    }
    m_theme->setToolTip(appLocalizations().themeMode());
}

// Brings the button in line with the remote configuration. It is wanted when a configuration
// exists and its crisp value is more than white space.
void LoginPageToolbar::refreshCustomerService()
{
    const std::optional<RemoteConfig> &config = currentRemoteConfig();
    const bool wanted = config && !config->crisp.trimmed().isEmpty();
    // Nothing to do when the button is already as wanted. This also keeps repeated configuration
    // changes from adding a second button.
    if (wanted == bool(m_customerService))
        return;
    if (!wanted) {
        // Both pointers are QPointers and become null on deletion, which the existence test above
        // and the null checks elsewhere rely on. Qt takes a deleted widget out of its layout by
        // itself.
        delete m_customerGap.data();
        delete m_customerService.data();
        adjustSize();
        return;
    }
    // The gap is a widget, not layout spacing, so it can be tracked and deleted together with the
    // button.
    m_customerGap = new QWidget(this);
    m_customerGap->setFixedWidth(25);
    m_customerService = new AuthToolbarButton(Icons::headset_mic, m_desktop, this);
    m_customerService->setObjectName(QStringLiteral("customerServiceButton"));
    m_customerService->setMobileForeground(m_mobileForeground, m_lightBand);
    m_customerService->setToolTip(appLocalizations().onlineCustomerService());
    // count() - 1 is the place of the trailing stretch. The row starts with 4 items, so the gap
    // goes in at 3; the count is then 5 and the button follows at 4.
    m_row->insertWidget(m_row->count() - 1, m_customerGap);
    m_row->insertWidget(m_row->count() - 1, m_customerService);
    // Made after the page: Tab reaches it beside the other buttons of the row, not after the form.
    chainTabStops({m_theme, m_customerService});
    adjustSize();
    connect(m_customerService, &QAbstractButton::clicked, this, [this] {
        if (const auto &open = loginToolbarHooks().openCustomerService)
            open(this);
        else
            showNotifier(appLocalizations().onlineCustomerServiceDesc());
    });
}

std::vector<AuthMenuEntry> LoginPageToolbar::languageEntries() const
{
    const std::optional<QString> locale = m_store.read(appSettingProvider).locale;
    const bool chosen = locale && !locale->isEmpty();
    std::vector<AuthMenuEntry> entries;
    // "system" stands for no stored locale and is marked when the locale is missing or empty;
    // chooseLanguage turns it back into an empty optional.
    entries.push_back({.value = QStringLiteral("system"), .title = appLocalizations().defaultText(), .marked = !chosen});
    for (const QString &tag : supportedLocales())
        entries.push_back({.value = tag, .title = localeLabel(tag), .marked = chosen && *locale == tag});
    return entries;
}

std::vector<AuthMenuEntry> LoginPageToolbar::themeEntries() const
{
    const AppLocalizations &l = appLocalizations();
    const ThemeProps props = m_store.read(themeSettingProvider);
    using Kind = AuthMenuEntry::Kind;
    // The three modes and "settings" share one set of values, which chooseTheme tells apart. The
    // toggle carries no value because it reports through onToggle instead of chosen.
    return {
        {.value = QStringLiteral("system"), .title = l.auto_(), .icon = Icons::brightness_auto,
         .marked = props.themeMode == ThemeMode::system},
        {.value = QStringLiteral("light"), .title = l.light(), .icon = Icons::light_mode,
         .marked = props.themeMode == ThemeMode::light},
        {.value = QStringLiteral("dark"), .title = l.dark(), .icon = Icons::dark_mode,
         .marked = props.themeMode == ThemeMode::dark},
        {.kind = Kind::divider},
        {.kind = Kind::toggle, .title = l.pureBlackMode(), .icon = Icons::contrast, .on = props.pureBlack},
        {.kind = Kind::divider},
        {.kind = Kind::link, .value = QStringLiteral("settings"), .title = l.theme(), .icon = Icons::tune},
    };
}

void LoginPageToolbar::chooseLanguage(const QString &value)
{
    // The update function receives the current settings and changes just the locale, so the other
    // settings are kept.
    m_store.notifier(appSettingProvider).update([value](AppSettingProps props) {
        props.locale = value == QStringLiteral("system") ? std::nullopt : std::optional<QString>(value);
        return props;
    });
}

void LoginPageToolbar::chooseTheme(const QString &value)
{
    // Handled before the modes since it opens a page and changes no setting. Without a hook the
    // menu simply closes.
    if (value == QStringLiteral("settings")) {
        if (const auto &open = loginToolbarHooks().openThemeSettings)
            open(this);
        return;
    }
    std::optional<ThemeMode> mode;
    if (value == QStringLiteral("system"))
        mode = ThemeMode::system;
    else if (value == QStringLiteral("light"))
        mode = ThemeMode::light;
    else if (value == QStringLiteral("dark"))
        mode = ThemeMode::dark;
    // A value that names no mode leaves the store untouched, which also makes the dereference
    // below valid.
    if (!mode)
        return;
    m_store.notifier(themeSettingProvider).update([mode](ThemeProps props) {
        props.themeMode = *mode;
        return props;
    });
}

void LoginPageToolbar::openLanguageMenu()
{
    auto *menu = new AuthToolbarMenu(languageEntries(), true);
    showMenu(m_language, menu, [this](const QString &value) { chooseLanguage(value); });
}

void LoginPageToolbar::openThemeMenu()
{
    auto *menu = new AuthToolbarMenu(themeEntries(), false);
    // The callback holds the store, not the toolbar, so the switch still works if the toolbar is
    // destroyed while the menu is open. The store must outlive the menu.
    store::Store *store = &m_store;
    menu->onToggle = [store](bool on) {
        store->notifier(themeSettingProvider).update([on](ThemeProps props) {
            props.pureBlack = on;
            return props;
        });
    };
    showMenu(m_theme, menu, [this](const QString &value) { chooseTheme(value); });
}

// Shared end of both open methods: connects the choice, places the menu under its button and shows
// it in a popup route. The connection is made first, so no choice can be missed.
void LoginPageToolbar::showMenu(AuthToolbarButton *button, AuthToolbarMenu *menu,
                                std::function<void(QString)> onChosen)
{
    QPointer<LoginPageToolbar> self(this);
    connect(menu, &AuthToolbarMenu::chosen, this, [self, onChosen](const QString &value) {
        if (self)
            onChosen(value);
    });
    m_menu = menu;
    // Below the button, 10 lower, its left edge on the button's (the route puts the right edge at the
    // anchor moved by its shift).
    const QPoint topLeft = button->mapToGlobal(QPoint(0, 0));
    // The size hint is used because the menu has not been laid out yet. For a button at (100, 50)
    // with height 40 and a menu 200 wide, the right edge lands at 300 and the top at 100, whatever
    // the route's shift is, as it is subtracted here.
    const QSize size = menu->sizeHint();
    const QPointF anchor(topLeft.x() + size.width() - CommonPopupRoute::anchorShift.x(),
                         topLeft.y() + button->height() + 10 - CommonPopupRoute::anchorShift.y());
    new CommonPopupRoute(this, menu, anchor);
    // The arrow keys and Enter reach keyPressEvent only while the menu has the focus.
    menu->setFocus();
}

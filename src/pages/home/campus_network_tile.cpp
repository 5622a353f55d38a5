/*
 * Shows the campus mode and the chosen line as the store holds them, and turns taps and long
 * presses into changes of that store. A toggle runs onToggled() and a long press runs
 * pickOperator(); both are coroutines that wait for a dialog, then write the line or switch the
 * mode through turn(). The way back is separate: watches on three providers call sync(), which
 * sets the switch and the chip. While turn() works, m_busy makes new toggles and picks return at
 * once. The tile may be destroyed while a coroutine waits, so each one that goes on to use members
 * checks a QPointer first.
 */
#include "pages/home/campus_network_tile.h"

#include "common/clock.h"
#include "common/constant.h"
#include "l10n/app_localizations.h"
#include "providers/config.h"
#include "state.h"
#include "widgets/accessible_control.h"
#include "widgets/card.h"
#include "widgets/dialog.h"
#include "widgets/dialog_text_button.h"
#include "widgets/effect.h"
#include "widgets/icon.h"
#include "widgets/keyboard_focus.h"
#include "widgets/list_item_controls.h"
#include "widgets/modal_route.h"
#include "widgets/style_tokens.h"

#include <QAccessibleActionInterface>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QPointer>
#include <QVBoxLayout>
#include <QVariant>
#include <cmath>
#include <memory>

namespace {

// The chosen line: its label on the primary container, corners of 10, 8 by 2 of padding.
class LineChip : public QWidget
{
  public:
    explicit LineChip(QWidget *parent = nullptr) : QWidget(parent)
    {
        setObjectName(QStringLiteral("campusLineChip"));
        // Presses on the chip go to the row beneath it, so they still count towards a long press.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        // Font and colours are read from the theme at each measurement and painting, so a change
        // of theme needs no stored value refreshed, just a new layout and a repaint.
        connect(&style::Theme::current(), &style::Theme::changed, this, [this] {
            updateGeometry();
            update();
        });
    }

    QString text() const { return m_text; }
    // The width depends on the text, so the layout has to be told as well as the painting.
    void setText(const QString &text)
    {
        m_text = text;
        setAccessibleName(text);
        updateGeometry();
        update();
    }

    // The added 16 and 4 are the padding of 8 and 2 on both sides that paintEvent() takes off
    // again; change them together. A label 30.4 wide and 14.2 high gives 31 + 16 = 47 by 15 + 4 =
    // 19. Rounding up keeps the last pixel of the text from being cut.
    QSize sizeHint() const override
    {
        const QFontMetricsF metrics(chipFont());
        return QSize(int(std::ceil(metrics.horizontalAdvance(m_text))) + 16, int(std::ceil(metrics.height())) + 4);
    }

  protected:
    void paintEvent(QPaintEvent *) override
    {
        const ColorScheme &colors = style::Theme::current().colors();
        // A scheme without the container colours falls back to the primary pair. Background and
        // foreground are tested separately, so a scheme should set both or neither to keep them
        // matched.
        const QColor background = colors.primaryContainer.isValid() ? colors.primaryContainer : colors.primary;
        const QColor foreground = colors.onPrimaryContainer.isValid() ? colors.onPrimaryContainer : colors.onPrimary;
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(background);
        p.drawRoundedRect(QRectF(rect()), 10, 10);
        p.setPen(foreground);
        p.setFont(chipFont());
        p.drawText(QRectF(rect()).adjusted(8, 2, -8, -2), Qt::AlignCenter | Qt::TextSingleLine, m_text);
    }

  private:
    // Used for measuring and for painting, so that the chip's size fits the text drawn. A text
    // scale of 1.25 gives 12 × 1.25 = 15 pixels.
    static QFont chipFont()
    {
        QFont font = style::Theme::current().font(style::TextRole::bodySmall);
        style::setTextPixelSize(font, int(std::lround(12 * style::Theme::current().textScale())));
        return font;
    }

    QString m_text;
};

// The icon of the result message and of the picker rows, painted in a colour of the theme.
class TintedIcon : public QWidget
{
  public:
    TintedIcon(IconSource icon, int side, QWidget *parent = nullptr) : QWidget(parent), m_icon(std::move(icon))
    {
        setFixedSize(side, side);
    }

  protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // The colour is looked up at painting time and not kept, so the next repaint after a
        // change of theme uses the new one.
        paintIconSource(p, m_icon, QRectF(rect()), style::Theme::current().colors().primary);
    }

  private:
    IconSource m_icon;
};

// One option of the line picker: a radio of 20, 12 of gap and the line's label; a click chooses it.
// Assistive technology reads a radio button named by the label, checked while it is the line in use.
class OperatorRow : public KeyboardFocusShown<QWidget>, public AccessibleControl
{
  public:
    // A click, a key and an assistive action all end in `onChosen`. The row does not change its
    // own mark: `checked` is fixed for the row's life, since choosing is expected to end the
    // dialog.
    OperatorRow(const QString &label, bool checked, std::function<void()> onChosen, QWidget *parent = nullptr)
        : KeyboardFocusShown(parent), m_checked(checked), m_onChosen(std::move(onChosen))
    {
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::StrongFocus);
        setAccessibleName(label);
        auto *row = new QHBoxLayout(this);
        row->setContentsMargins(24, 12, 24, 12);
        row->setSpacing(12);
        // A bare widget that merely reserves the place of the radio; eventFilter() paints it.
        m_radio = new QWidget(this);
        m_radio->setFixedSize(20, 20);
        m_radio->installEventFilter(this);
        row->addWidget(m_radio, 0, Qt::AlignVCenter);
        auto *text = new QLabel(label, this);
        text->setTextFormat(Qt::PlainText);
        text->setFont(style::Theme::current().font(style::TextRole::bodyLarge));
        row->addWidget(text, 1);
    }

    bool isChecked() const { return m_checked; }

    QAccessible::Role accessibleRole() const override { return QAccessible::RadioButton; }
    void addAccessibleState(QAccessible::State &state) const override
    {
        state.checkable = true;
        state.checked = m_checked;
    }
    QStringList accessibleActions() const override { return {QAccessibleActionInterface::pressAction()}; }
    // The action's name is not looked at, because accessibleActions() offers a single one.
    void doAccessibleAction(const QString &) override { m_onChosen(); }

  protected:
    // Draws just the keyboard focus look; the radio and the label are child widgets that paint
    // themselves over it.
    void paintEvent(QPaintEvent *) override
    {
        if (!focusShown())
            return;
        QPainter p(this);
        paintFocusLook(p, QRectF(rect()), style::radius::medium, style::Theme::current().colors().onSurface);
    }
    // Paints the radio while its own paint event is being delivered, the time when Qt allows a
    // painter on that widget. Returning true ends the event there, so the widget's default
    // painting does not follow.
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == m_radio && event->type() == QEvent::Paint) {
            QPainter p(m_radio);
            p.setRenderHint(QPainter::Antialiasing);
            paintRadio(p, QRectF(m_radio->rect()), m_checked);
            return true;
        }
        return QWidget::eventFilter(watched, event);
    }
    // The widget that took the press also gets the release, even outside its bounds. The test of
    // the position therefore lets the user drag off the row to take a press back.
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
            m_onChosen();
    }
    void keyPressEvent(QKeyEvent *event) override
    {
        if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space) {
            m_onChosen();
            return;
        }
        // Other keys go to the base class, which leaves them unhandled, so that they can travel on
        // to the parents.
        QWidget::keyPressEvent(event);
    }

  private:
    bool m_checked = false;
    std::function<void()> m_onChosen;
    QWidget *m_radio = nullptr;
};

// The surface of a small message dialog: rounded, in the dialogs' container colour.
class MessageSurface : public QWidget
{
  public:
    explicit MessageSurface(QWidget *parent = nullptr) : QWidget(parent)
    {
        // update() has several overloads; the empty argument list picks the one that repaints the
        // whole widget.
        connect(&style::Theme::current(), &style::Theme::changed, this, qOverload<>(&QWidget::update));
    }

  protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(style::Theme::current().colors().surfaceContainerHigh);
        p.drawRoundedRect(QRectF(rect()), 28, 28);
    }
};

// The height of one tile row at the current text scale, rounded to whole pixels; it must be asked
// for again when the theme changes.
int tileHeight()
{
    return int(std::lround(getWidgetHeight(1, style::Theme::current().textScale())));
}

} // namespace

// Keeps a reference to the store, which must therefore outlive the tile. The controls are built
// first and the watches are added last, because sync() uses both the chip and the switch.
CampusNetworkTile::CampusNetworkTile(store::Store &store, QWidget *parent) : QWidget(parent), m_store(store)
{
    setObjectName(QStringLiteral("campusNetworkTile"));
    auto *body = new QWidget;
    auto *row = new QHBoxLayout(body);
    row->setContentsMargins(12, 2, 8, 8);
    row->setSpacing(0);
    // The stretch takes the free width and pushes the chip and the switch to the right end.
    row->addStretch(1);
    auto *chip = new LineChip(body);
    m_chip = chip;
    row->addWidget(chip, 0, Qt::AlignRight | Qt::AlignBottom);
    row->addSpacing(8);
    m_switch = new CommonSwitch(false, body);
    m_switch->setObjectName(QStringLiteral("campusNetworkSwitch"));
    row->addWidget(m_switch, 0, Qt::AlignRight | Qt::AlignBottom);
    // The handler is a coroutine whose task is let go: a QCoro task starts at once and runs on
    // after its Task object is gone.
    connect(m_switch, &CommonSwitch::toggled, this, [this](bool requested) {
        auto handling = onToggled(requested);
        Q_UNUSED(handling);
    });

    // A long press anywhere on the row opens the line picker; the row's own widgets see presses first.
    body->installEventFilter(this);
    // The filter reaches the widgets that exist at this moment, so whatever is added to the row
    // must be added above this loop to take part in the long press.
    for (QWidget *inner : body->findChildren<QWidget *>())
        inner->installEventFilter(this);

    CommonCardOptions options;
    options.info = Info{appLocalizations().campusNetworkMode(), materialIcon(Icons::school)};
    // The card takes taps (and shows it) without doing anything with them.
    options.onPressed = [] {};
    options.child = body;
    options.type = CommonCardType::plain;
    m_card = new CommonCard(std::move(options));

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(m_card);
    setFixedHeight(tileHeight());
    connect(&style::Theme::current(), &style::Theme::changed, this, [this] { setFixedHeight(tileHeight()); });

    // The parameter is generic because the three providers hold values of different types; the
    // value is ignored, as sync() reads the store afresh.
    const auto follow = [this](const auto &) { sync(); };
    m_watches.push_back(m_store.watch(patchClashConfigProvider, follow));
    m_watches.push_back(m_store.watch(overrideDnsProvider, follow));
    m_watches.push_back(m_store.watch(campusOperatorProvider, follow));
}

// Tells a long press from a click. A left press starts the timer and is passed on, so the switch
// still reacts to it; a release, leaving the widget or hiding it cancels the timer. If the timer
// fired first, the release is swallowed.
bool CampusNetworkTile::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::MouseButtonPress:
        if (static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton) {
            // Cleared on a new press, so that a long press whose release did not arrive here, for
            // instance because the picker had opened over the tile, cannot swallow the release of
            // a later click.
            m_longPressed = false;
            m_longPress = appClock().start(EffectGestureDetector::longPressTimeout, [this] {
                // Set before the picker is asked for: even when pickOperator() returns at once
                // because a change is running, the release after this long press is swallowed.
                m_longPressed = true;
                auto picking = pickOperator();
                Q_UNUSED(picking);
            });
        }
        break;
    case QEvent::MouseButtonRelease:
        m_longPress.cancel();
        // The press that opened the picker flips nothing.
        if (m_longPressed) {
            m_longPressed = false;
            return true;
        }
        break;
    case QEvent::Leave:
    case QEvent::Hide:
        m_longPress.cancel();
        break;
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}

// Copies the state of the store to the controls. The text of the chip is set even for the
// automatic line, where the chip is then hidden.
void CampusNetworkTile::sync()
{
    m_switch->setValue(campus::isModeOn(m_store));
    const CampusOperator line = m_store.read(campusOperatorProvider);
    // The cast holds because the constructor puts a LineChip in m_chip and nothing else assigns
    // it.
    static_cast<LineChip *>(m_chip)->setText(campusOperatorLabel(line));
    m_chip->setVisible(line != CampusOperator::automatic);
}

// Handles a request from the switch: turning on asks first, turning off goes straight to turn(). A
// refusal or a failed change ends without a result message.
QCoro::Task<> CampusNetworkTile::onToggled(bool requested)
{
    if (m_busy)
        co_return;
    QPointer<CampusNetworkTile> self(this);
    if (requested) {
        auto asking = confirmEnabling(this);
        const bool confirmed = co_await std::move(asking);
        // The tile may be gone once the dialog has closed, so `self` is tested before a member is
        // touched.
        if (!self || !confirmed)
            co_return;
    }
    auto turning = turn(requested);
    const bool done = co_await std::move(turning);
    if (!self || !done)
        co_return;
    const AppLocalizations &texts = appLocalizations();
    showResultMessage(this, requested ? texts.campusNetworkEnabled() : texts.campusNetworkDisabled());
}

// Runs the change with m_busy set from before the first wait until the end. pickOperator() also
// calls it with the mode already on, to apply a new line.
QCoro::Task<bool> CampusNetworkTile::turn(bool on)
{
    m_busy = true;
    QPointer<CampusNetworkTile> self(this);
    // The work gets the store itself and not the tile, so it can finish after the tile has been
    // destroyed.
    store::Store *store = &m_store;
    auto running = globalState().safeRun(
        [store, on]() -> QCoro::Task<> {
            auto turning = on ? campus::enableCampusNetwork(*store) : campus::disableCampusNetwork(*store);
            co_await std::move(turning);
        },
        SafeRunOptions{.title = appLocalizations().campusNetworkMode()});
    const bool ok = co_await std::move(running);
    // Without the tile there is no flag to clear; the result is a local and can be returned either
    // way.
    if (self)
        m_busy = false;
    co_return ok;
}

// Changes the line in the store, then applies it if the mode is on. Dismissing the picker or
// choosing the current line writes nothing and shows no message.
QCoro::Task<> CampusNetworkTile::pickOperator()
{
    if (m_busy)
        co_return;
    QPointer<CampusNetworkTile> self(this);
    const CampusOperator current = m_store.read(campusOperatorProvider);
    auto choosing = chooseOperator(this, current);
    const std::optional<CampusOperator> chosen = co_await std::move(choosing);
    if (!self || !chosen || *chosen == current)
        co_return;
    // Written before turn(true), so that the store already holds the new line when the mode is
    // enabled again. The watch on this provider also brings the chip up to date through sync().
    m_store.notifier(campusOperatorProvider).setValue(*chosen);
    if (campus::isModeOn(m_store)) {
        // The new line takes effect at once: the names are looked up again from its network. The mode
        // was on already, so there is nothing new to announce.
        auto turning = turn(true);
        co_await std::move(turning);
    } else {
        showResultMessage(this, appLocalizations().campusOperatorSwitchAppliedLater(campusOperatorLabel(*chosen)));
    }
}

// Shows the dialog and waits for an answer. The buttons do not return a value themselves: they pop
// the route that holds the frame, and the popped value comes back through showCommonDialog().
QCoro::Task<bool> CampusNetworkTile::confirmEnabling(QWidget *context)
{
    const AppLocalizations &texts = appLocalizations();
    auto *note = new QLabel(texts.campusNetworkNote());
    note->setObjectName(QStringLiteral("campusNetworkNote"));
    note->setTextFormat(Qt::PlainText);
    note->setWordWrap(true);
    QFont font = style::Theme::current().font(style::TextRole::bodyMedium);
    style::setTextWeight(font, QFont::Bold);
    note->setFont(font);
    QPalette palette = note->palette();
    palette.setColor(QPalette::WindowText, style::Theme::current().colors().error);
    note->setPalette(palette);
    auto *cancel = new DialogTextButton(texts.cancel());
    cancel->setObjectName(QStringLiteral("cancelButton"));
    auto *confirm = new DialogTextButton(texts.confirm());
    confirm->setObjectName(QStringLiteral("confirmButton"));
    auto *frame = new CommonDialog(texts.campusNetworkMode(), note, {cancel, confirm});
    frame->setObjectName(QStringLiteral("campusConfirmDialog"));
    // The route is looked up at the click, as the frame has none yet when this lambda is made.
    const auto answer = [frame](bool value) {
        if (ModalRoute *route = ModalRoute::of(frame))
            route->pop(QVariant(value));
    };
    QObject::connect(cancel, &QAbstractButton::clicked, frame, [answer] { answer(false); });
    QObject::connect(confirm, &QAbstractButton::clicked, frame, [answer] { answer(true); });
    auto shown = showCommonDialog<bool>(context, frame);
    const std::optional<bool> result = co_await std::move(shown);
    // A dismissed dialog gives an empty optional, which does not equal true, so it counts as a
    // refusal just as Cancel does.
    co_return result == true;
}

// Each row pops the number of its line, and that number is then used as an index. This works as
// long as the value of a line in the enumeration equals its place in allCampusOperators: the line
// at index 2 must have the value 2. Reordering one without the other would return the wrong line.
QCoro::Task<std::optional<CampusOperator>> CampusNetworkTile::chooseOperator(QWidget *context,
                                                                             CampusOperator current)
{
    const AppLocalizations &texts = appLocalizations();
    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    // No side margins here: the rows bring their own 24, so their click area and focus look reach
    // the edges of the content.
    column->setContentsMargins(0, 0, 0, 8);
    column->setSpacing(0);
    auto *hint = new QLabel(texts.campusOperatorSelectHint());
    hint->setObjectName(QStringLiteral("campusOperatorHint"));
    hint->setTextFormat(Qt::PlainText);
    hint->setWordWrap(true);
    hint->setFont(style::Theme::current().font(style::TextRole::bodySmall));
    hint->setContentsMargins(24, 0, 24, 12);
    column->addWidget(hint);
    // Made before the rows, because their callbacks need the frame to find the route to close.
    auto *frame = new CommonDialog(texts.campusOperatorSelectTitle(), content, {}, QMargins(0, 16, 0, 8));
    frame->setObjectName(QStringLiteral("campusOperatorPicker"));
    for (const CampusOperator line : allCampusOperators) {
        auto *row = new OperatorRow(campusOperatorLabel(line), line == current, [frame, line] {
            if (ModalRoute *route = ModalRoute::of(frame))
                route->pop(QVariant(int(line)));
        });
        row->setObjectName(QStringLiteral("campusOperatorRow"));
        column->addWidget(row);
    }
    auto shown = showCommonDialog<int>(context, frame);
    const std::optional<int> index = co_await std::move(shown);
    // Empty means dismissed. The range test guards the indexing below against a number that is no
    // place in the list.
    if (!index || *index < 0 || *index >= int(allCampusOperators.size()))
        co_return std::nullopt;
    co_return allCampusOperators[std::size_t(*index)];
}

// Opens the message and returns without waiting for it to close.
void CampusNetworkTile::showResultMessage(QWidget *context, const QString &text)
{
    auto *surface = new MessageSurface;
    surface->setObjectName(QStringLiteral("campusResultMessage"));
    auto *row = new QHBoxLayout(surface);
    row->setContentsMargins(24, 20, 24, 20);
    row->setSpacing(16);
    row->addWidget(new TintedIcon(materialIcon(Icons::check_circle), 24, surface), 0, Qt::AlignVCenter);
    auto *label = new QLabel(text, surface);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setFont(style::Theme::current().font(style::TextRole::bodyMedium));
    row->addWidget(label, 1);
    surface->setMaximumWidth(360);
    // The message is all the dialog says: it names it.
    surface->setWindowTitle(text);

    // The message may be gone before its time is up, for example with its window; the pointer is
    // null then and the callback does nothing.
    QPointer<QWidget> shown(surface);
    auto showing = showCommonDialog(context, surface, DialogOptions{.dismissible = false});
    Q_UNUSED(showing);
    // Started after the dialog is shown. Clicks beside the message do not close it, so this timer
    // is what ends it.
    appClock().singleShot(resultMessageTime, surface, [shown] {
        if (!shown)
            return;
        if (ModalRoute *route = ModalRoute::of(shown))
            route->pop();
    });
}

// Takes the store from the program's global state; the parent, when given, owns the tile.
QWidget *createCampusNetworkTile(QWidget *parent)
{
    return new CampusNetworkTile(globalState().container(), parent);
}

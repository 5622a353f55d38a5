/*
 * Shows the about page and runs the two actions it offers: the manual update check and the hidden
 * gesture that turns developer mode on. A free function first builds the page body and hands back
 * pointers to the places that are still open; the constructor then fills them with widgets whose
 * callbacks need the finished view. The gesture detector wraps the version badge, filters its
 * mouse events and, once the taps are complete, writes the developer mode flag to the store. The
 * update check is a coroutine that may outlast the page, so it checks that the view still exists
 * before using it.
 */
#include "pages/views/about_view.h"

#include "common/package_info.h"
#include "l10n/app_localizations.h"
#include "pages/views/update_dialog.h"
#include "providers/config.h"
#include "state.h"
#include "widgets/accessible_control.h"
#include "widgets/card.h"
#include "widgets/icon.h"
#include "widgets/list_section.h"
#include "widgets/page_scroll_area.h"
#include "widgets/style_tokens.h"
#include "widgets/theme_follow.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

using namespace std::chrono_literals;

// ---- DeveloperModeDetector --------------------------------------------------------------------------

DeveloperModeDetector::DeveloperModeDetector(QWidget *child, std::function<void()> onSuccess, QWidget *parent)
    : QWidget(parent), m_child(child), m_onSuccess(std::move(onSuccess))
{
    setObjectName(QStringLiteral("developerModeDetector"));
    // The detector takes the child over and watches its events through a filter, so the wrapped
    // widget needs no code of its own for the gesture. `child` must not be null, as it is used
    // here and in sizeHint() unchecked.
    m_child->setParent(this);
    m_child->installEventFilter(this);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

// There is no layout inside, so the child's wish is passed on by hand here, and resizeEvent()
// gives the child the whole area. The fixed size policy then keeps the detector exactly as large
// as the child wants to be.
QSize DeveloperModeDetector::sizeHint() const
{
    return m_child->sizeHint();
}

void DeveloperModeDetector::resizeEvent(QResizeEvent *)
{
    m_child->setGeometry(rect());
}

// Turns left-button presses and releases on the child into long presses and taps. A press held for
// 600 ms fires the timer at 500 ms, which arms the gesture; the release at 600 ms then only clears
// the flag. A release before 500 ms cancels the timer and counts as a tap.
bool DeveloperModeDetector::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != m_child)
        return false;
    if (event->type() == QEvent::MouseButtonPress && static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton) {
        m_longPressed = false;
        m_pressTimer = appClock().start(longPressTimeout, [this] {
            m_longPressed = true;
            handleLongPress();
        });
        return true;
    }
    // In a quick pair of clicks Qt sends the second press as a double-click event, which is not
    // matched here. Its release still arrives and is counted, so fast tapping loses no taps.
    if (event->type() == QEvent::MouseButtonRelease &&
        static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton) {
        m_pressTimer.cancel();
        // The release that ends a long press must not count as the first of the required taps.
        if (!m_longPressed)
            handleTap();
        m_longPressed = false;
        return true;
    }
    return false;
}

// Starts the gesture afresh, also when it was already armed: taps counted so far are dropped and
// the arming time begins again. The first tap has no interval to meet, since the tap timer starts
// with that tap; it is bound by the arming time alone.
void DeveloperModeDetector::handleLongPress()
{
    m_armed = true;
    m_tapCount = 0;
    m_tapTimer.cancel();
    m_armTimer = appClock().start(armingTime, [this] { resetAll(); });
}

// Taps before a long press are ignored. While armed, taps 1 to 4 each start a new 800 ms wait that
// disarms the gesture if it runs out, and the fifth calls onSuccess and resets. The arming timer
// is not extended by taps, so all five have to fit into its 5000 ms.
void DeveloperModeDetector::handleTap()
{
    if (!m_armed)
        return;
    ++m_tapCount;
    if (m_tapCount < requiredTaps) {
        m_tapTimer = appClock().start(tapInterval, [this] { resetAll(); });
        return;
    }
    if (m_onSuccess)
        m_onSuccess();
    resetAll();
}

// Used for success and for both timeouts. Both timers are cancelled, so one left over cannot cut
// short a gesture armed later.
void DeveloperModeDetector::resetAll()
{
    m_armed = false;
    m_tapCount = 0;
    m_armTimer.cancel();
    m_tapTimer.cancel();
}

QList<QLineF> aboutGridLines(QSizeF size, qreal spacing)
{
    QList<QLineF> lines;
    // A step of zero or less would never reach the far edge, and the loops below would not end.
    if (spacing <= 0)
        return lines;
    // The far edge itself gets no line. A size of 50 by 30 with spacing 20 gives horizontal lines
    // at 0 and 20 and vertical ones at 0, 20 and 40, five in all.
    for (qreal y = 0; y < size.height(); y += spacing)
        lines << QLineF(0, y, size.width(), y);
    for (qreal x = 0; x < size.width(); x += spacing)
        lines << QLineF(x, 0, x, size.height());
    return lines;
}

// ---- parts ------------------------------------------------------------------------------------------

namespace {

// The card behind the version: the primary container with two faint circles and a faint grid.
class AboutHeaderCard : public QWidget
{
  public:
    explicit AboutHeaderCard(QWidget *parent = nullptr) : QWidget(parent)
    {
        setMinimumHeight(200);
        connect(&style::Theme::current(), &style::Theme::changed, this, qOverload<>(&QWidget::update));
    }

  protected:
    void paintEvent(QPaintEvent *) override
    {
        const ColorScheme &colors = style::Theme::current().colors();
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()), 24, 24);
        // Both circles reach past the card's edges, so the clip has to be set before they are
        // drawn. The right one starts 100 from the right edge and 50 above the top, which leaves a
        // visible part of 100 by 100.
        p.setClipPath(shape);
        p.fillPath(shape, colors.primaryContainer.isValid() ? colors.primaryContainer : colors.primary);
        const QColor decoration = style::withOpacity(colors.onPrimaryContainer, 0.10);
        p.setPen(Qt::NoPen);
        p.setBrush(decoration);
        p.drawEllipse(QRectF(width() - 100, -50, 150, 150));
        p.drawEllipse(QRectF(-40, height() - 80, 120, 120));
        // Smoothing would blur the one-pixel grid lines over neighbouring pixels, so it is
        // switched off once the round shapes are done.
        p.setRenderHint(QPainter::Antialiasing, false);
        p.setPen(QPen(decoration, 1));
        p.drawLines(aboutGridLines(size()));
    }
};

// The version pill: a verified mark and "V" + the version, in the primary colour.
class VersionBadge : public QWidget
{
  public:
    explicit VersionBadge(const QString &version, QWidget *parent = nullptr) : QWidget(parent)
    {
        auto *row = new QHBoxLayout(this);
        row->setContentsMargins(14, 6, 16, 6);
        row->setSpacing(6);
        auto *icon = new IconView(Icons::verified, 22, &ColorScheme::primary, this);
        row->addWidget(icon);
        label = new QLabel(QStringLiteral("V") + version, this);
        label->setObjectName(QStringLiteral("aboutVersion"));
        label->setTextFormat(Qt::PlainText);
        // Font and colour are set in a function passed to applyWithTheme, which reads the current
        // theme each time it runs. The capture copies the label pointer, so the function does not
        // go through the badge.
        applyWithTheme(label, [label = label] {
            const style::Theme &theme = style::Theme::current();
            QFont font = theme.font(style::TextRole::titleMedium);
            style::setTextPixelSize(font, 18);
            style::setTextWeight(font, QFont::DemiBold);
            label->setFont(font);
            QPalette palette = label->palette();
            palette.setColor(QPalette::WindowText, theme.colors().primary);
            label->setPalette(palette);
        });
        row->addWidget(label);
        setCursor(Qt::PointingHandCursor);
    }

    QLabel *label = nullptr;

  protected:
    void paintEvent(QPaintEvent *) override
    {
        const ColorScheme &colors = style::Theme::current().colors();
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(style::withOpacity(colors.surface, 0.85));
        // A radius of half the height makes the ends full half circles at whatever height the
        // layout gives.
        p.drawRoundedRect(QRectF(rect()), height() / 2.0, height() / 2.0);
    }
};

// One row of a feature card: a round badge with the icon, the title, and a forward arrow. The card
// around it is named by the title it paints.
class FeatureRow : public QWidget, public AccessibleControl
{
  public:
    FeatureRow(IconName icon, std::function<QString()> title, QWidget *parent = nullptr)
        : QWidget(parent), m_icon(icon), m_title(std::move(title))
    {
        // The row lies on top of the card that handles the click, so mouse events must pass
        // through it to reach that card.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setMinimumHeight(64);
        // The title is fetched anew at each paint, so a repaint is enough to show it in a new
        // language.
        connect(&localeNotifier(), &LocaleNotifier::changed, this, qOverload<>(&QWidget::update));
    }

    QAccessible::Role accessibleRole() const override { return QAccessible::StaticText; }
    QString accessibleText() const override { return m_title(); }

  protected:
    void paintEvent(QPaintEvent *) override
    {
        const style::Theme &theme = style::Theme::current();
        const ColorScheme &colors = theme.colors();
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF badge(16, height() / 2.0 - 20, 40, 40);
        p.setPen(Qt::NoPen);
        p.setBrush(colors.primaryContainer);
        p.drawEllipse(badge);
        paintIcon(p, m_icon, badge.adjusted(9, 9, -9, -9), colors.onPrimaryContainer);
        p.setFont(theme.font(style::TextRole::titleMedium));
        p.setPen(colors.onSurface);
        // The text starts 16 after the badge and leaves 48 at the right for the arrow. At a width
        // of 360 it runs from 72 to 312, and the arrow takes 320 to 340.
        const QRectF text(badge.right() + 16, 0, width() - badge.right() - 16 - 48, height());
        p.drawText(text, Qt::AlignVCenter | Qt::AlignLeft, m_title());
        paintIcon(p, Icons::arrow_forward, QRectF(width() - 40, height() / 2.0 - 10, 20, 20),
                      colors.onSurfaceVariant);
    }

  private:
    IconName m_icon;
    std::function<QString()> m_title;
};

// Prefers the package info held by the global state and falls back to PackageInfo::version() while
// there is none, so the badge has a version to show either way.
QString runningVersion()
{
    const std::optional<AppPackageInfo> &info = globalState().packageInfo();
    return info ? info->version : PackageInfo::version();
}

} // namespace

// Pointers that makeAboutParts() hands to the constructor. `body` goes to the base class;
// `badgeHost` is still without a parent until the detector wraps it, and `checkCard` is an empty
// holder that has no layout yet.
struct AboutView::Parts
{
    QWidget *body = nullptr;
    QWidget *badgeHost = nullptr;
    QLabel *version = nullptr;
    QWidget *checkCard = nullptr;
    QVBoxLayout *cardColumn = nullptr;
};

namespace {

// Builds what does not depend on the view. It has to run before the view exists, because
// BaseScaffold takes the body as a constructor argument.
AboutView::Parts makeAboutParts()
{
    AboutView::Parts parts;
    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(16);

    auto *card = new AboutHeaderCard;
    auto *cardColumn = new QVBoxLayout(card);
    cardColumn->setContentsMargins(24, 24, 24, 24);
    cardColumn->setSpacing(16);
    // The stretches before and after the description centre the content vertically. The first one
    // also fixes index 0 of this column, which the constructor counts on when it inserts the badge
    // at 1.
    cardColumn->addStretch(1);
    auto *badge = new VersionBadge(runningVersion());
    parts.version = badge->label;
    parts.badgeHost = badge;
    auto *desc = new QLabel(appLocalizations().desc());
    desc->setObjectName(QStringLiteral("aboutDesc"));
    desc->setTextFormat(Qt::PlainText);
    desc->setWordWrap(true);
    desc->setAlignment(Qt::AlignCenter);
    desc->setFont(style::Theme::current().font(style::TextRole::bodyMedium));
    QPalette descPalette = desc->palette();
    descPalette.setColor(QPalette::WindowText, style::Theme::current().colors().onPrimaryContainer);
    desc->setPalette(descPalette);
    QObject::connect(&localeNotifier(), &LocaleNotifier::changed, desc,
                     [desc] { desc->setText(appLocalizations().desc()); });
    cardColumn->addWidget(desc);
    cardColumn->addStretch(1);
    parts.cardColumn = cardColumn;
    column->addWidget(card);

    column->addWidget(new ListDivider);

    parts.checkCard = new QWidget;
    column->addWidget(parts.checkCard);
    column->addStretch(1);

    parts.body = makePageScrollArea(content);
    return parts;
}

} // namespace

// Delegates so that the parts are complete before the base class is constructed, yet still at hand
// afterwards for wiring callbacks to `this`.
AboutView::AboutView(store::Store &store, QWidget *parent) : AboutView(store, makeAboutParts(), parent) {}

AboutView::AboutView(store::Store &store, Parts parts, QWidget *parent)
    : BaseScaffold(appLocalizations().about(), {}, parts.body, parent), m_store(store), m_version(parts.version)
{
    setObjectName(QStringLiteral("aboutView"));
    // A page: it fills the sheet it opens in. Left to its content's wish, the sheet would be as wide as the
    // description happens to wrap in the language in force.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    connect(&localeNotifier(), &LocaleNotifier::changed, this, [this] { setTitle(appLocalizations().about()); });
    m_detector = new DeveloperModeDetector(parts.badgeHost, [this] { enableDeveloperMode(); });
    // Index 1 lies between the leading stretch and the description, so the version appears above
    // the text. Adding an item ahead of it in makeAboutParts() would shift this place.
    parts.cardColumn->insertWidget(1, m_detector, 0, Qt::AlignHCenter);

    // The manual update check, as the one feature card.
    auto *checkCard = new CommonCard(CommonCardOptions{
        .onPressed = [this] { checkUpdate(); },
        .child = new FeatureRow(Icons::system_update, [] { return appLocalizations().checkUpdate(); }),
        .radius = 12,
    });
    checkCard->setObjectName(QStringLiteral("checkUpdateCard"));
    auto *holder = new QVBoxLayout(parts.checkCard);
    holder->setContentsMargins(0, 0, 0, 0);
    holder->addWidget(checkCard);
    m_checkCard = checkCard;
}

// Runs after the detector's last tap, and can be called directly. Since ToolsView listens to this
// flag, an open tools menu gains its developer row at once.
void AboutView::enableDeveloperMode()
{
    m_store.notifier(appSettingProvider).update([](AppSettingProps props) {
        props.developerMode = true;
        return props;
    });
    globalState().showNotifier(appLocalizations().developerModeEnableTip());
}

// The card starts this and drops the returned task; a QCoro task runs on without its handle. The
// first await may outlast the page, hence the guarded pointer that is tested before `this` is used
// for the result dialog.
QCoro::Task<> AboutView::checkUpdate()
{
    QPointer<AboutView> self(this);
    std::optional<QString> failure;
    try {
        auto checking = globalState().safeRunValue<UpdateCheck::Result>(
            [] { return UpdateCheck::checkForUpdate(); }, SafeRunOptions{.title = appLocalizations().checkUpdate()});
        std::optional<UpdateCheck::Result> result = co_await std::move(checking);
        if (!self)
            co_return;
        // A check that could not run is a failed one, never "already the latest version".
        auto handling = UpdateCheck::checkUpdateResultHandle(
            result.value_or(UpdateCheck::Result{.outcome = UpdateCheck::Outcome::failed,
                                                .error = appLocalizations().networkRequestFailed()}),
            true, updateCheckUi(this));
        co_await std::move(handling);
    } catch (const std::exception &error) {
        // The message is copied out as text because the exception object is gone once the handler
        // ends. Errors thrown by the check and by the handling of its result both arrive here.
        failure = QString::fromUtf8(error.what());
    }
    // Uses the global state and no member of the view, so the failure can still be reported after
    // the page has closed.
    if (failure)
        globalState().showNotifier(appLocalizations().checkError() + QStringLiteral(": ") + *failure);
}

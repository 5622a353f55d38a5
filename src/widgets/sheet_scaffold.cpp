/*
 * Frames a sheet's body in one of two ways, picked once in the constructor: a bottom sheet gets a
 * bar, title label and close button laid out and painted here, while the other forms hand header
 * and body to a CommonScaffold. m_scaffold is set exactly when m_bar, m_titleLabel and
 * m_closeButton are null, and the methods branch on these pointers. m_type stays fixed; m_place
 * may change later and steers the way back through applyWayBack.
 */
#include "widgets/sheet_scaffold.h"

#include "l10n/app_localizations.h"
#include "widgets/icon_button.h"
#include "widgets/scaffold.h"
#include "widgets/style_tokens.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace {
constexpr int kHandleWidth = 32;
constexpr int kHandleHeight = 4;
constexpr qreal kHandleRadius = 2;
constexpr int kHandleTop = 16;
constexpr int kBarPadding = 8;
} // namespace

AdaptiveSheetScaffold::AdaptiveSheetScaffold(SheetType type, QWidget *body, const QString &title,
                                             QList<QWidget *> actions, QWidget *parent)
    : QWidget(parent), m_type(type), m_place(type), m_body(body), m_title(title)
{
    // The sheet's route is named by it.
    setWindowTitle(title);
    // Null actions are dropped here and in setActions, so the code that walks m_actions can use
    // its entries unchecked.
    for (QWidget *action : std::as_const(actions)) {
        if (action)
            m_actions.append(action);
    }
    if (type == SheetType::bottomSheet)
        buildBottomSheet();
    else
        buildScaffold();
    connect(&style::Theme::current(), &style::Theme::changed, this, [this] { applyTheme(); });
    // Has to follow the build step, which creates the label that is styled here.
    applyTheme();
}

// The function is called for the initial title before the body moves it into the language handler,
// so it must hold a callable from the start.
AdaptiveSheetScaffold::AdaptiveSheetScaffold(SheetType type, QWidget *body, std::function<QString()> title,
                                             QList<QWidget *> actions, QWidget *parent)
    : AdaptiveSheetScaffold(type, body, title(), std::move(actions), parent)
{
    connect(&localeNotifier(), &LocaleNotifier::changed, this,
            [this, title = std::move(title)] { setTitle(title()); });
}

void AdaptiveSheetScaffold::setTitle(const QString &title)
{
    m_title = title;
    setWindowTitle(title);
    if (m_scaffold)
        m_scaffold->setTitle(title);
    if (m_titleLabel)
        m_titleLabel->setText(title);
}

// A body already destroyed elsewhere reads as null through the QPointer, and deleting null does
// nothing.
AdaptiveSheetScaffold::~AdaptiveSheetScaffold()
{
    // The body before the bar: the bar's actions often belong to the body's page, which may still
    // reach them while it is taken down.
    delete m_body.data();
}

void AdaptiveSheetScaffold::buildScaffold()
{
    ScaffoldOptions options;
    options.body = m_body ? m_body.data() : new QWidget;
    options.title = m_title.isNull() ? QString("") : m_title;
    options.actions = m_actions;
    // No fixed background: the frame paints the theme's surface of the moment, so an open sheet
    // follows a theme switch.
    m_scaffold = new CommonScaffold(std::move(options), this);
    leaveOnBackRequest(m_scaffold);
    applyWayBack();
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_scaffold);
}

void AdaptiveSheetScaffold::buildBottomSheet()
{
    m_closeButton = new IconButton(Icons::close, &AppLocalizations::close, this);
    m_closeButton->setObjectName(QStringLiteral("sheetCloseButton"));
    connect(m_closeButton, &QAbstractButton::clicked, this, [this] { requestSheetBack(this); });

    auto *column = new QVBoxLayout(this);
    // The top margin of 16 + 4 = 20 px keeps the bar clear of the handle, which paintEvent draws
    // on this widget and no layout knows about.
    column->setContentsMargins(0, kHandleTop + kHandleHeight, 0, 0);
    column->setSpacing(0);

    m_bar = new QWidget(this);
    m_bar->setFixedHeight(style::size::appBarHeight);
    m_titleLabel = new QLabel(m_title, m_bar);
    m_titleLabel->setTextFormat(Qt::PlainText);
    buildBottomBar();
    column->addWidget(m_bar);
    if (m_body) {
        m_body->setParent(this);
        column->addWidget(m_body, 1);
    }
    // The bottom system inset: none on the desktop.
}

// Runs at build time and again from setActions. A widget holds one layout at a time, so the old
// one must go before the new row is installed; deleting a layout leaves its widgets alive.
void AdaptiveSheetScaffold::buildBottomBar()
{
    delete m_bar->layout();
    auto *row = new QHBoxLayout(m_bar);
    row->setContentsMargins(kBarPadding + style::spacing::l, 0, kBarPadding, 0);
    row->setSpacing(0);
    m_titleCentered = m_actions.isEmpty();
    m_titleLabel->setAlignment(m_titleCentered ? Qt::AlignCenter : (Qt::AlignLeft | Qt::AlignVCenter));
    if (m_titleCentered) {
        // Balance the close button so that the title sits in the middle of the sheet.
        const int closeWidth = m_closeButton->sizeHint().width() + 8;
        // The l already in the left margin is taken off again. With a button hint of 40,
        // closeWidth is 48 and the space left of the title is 8 + l + (48 - l) = 56 px, whatever l
        // is.
        row->addSpacing(closeWidth - style::spacing::l);
    }
    row->addWidget(m_titleLabel, 1);
    QList<QWidget *> barActions = m_actions;
    barActions.append(m_closeButton);
    genActions(row, barActions);
}

void AdaptiveSheetScaffold::setActions(const QList<QWidget *> &actions)
{
    QList<QWidget *> next;
    for (QWidget *action : actions) {
        if (action)
            next.append(action);
    }
    if (m_scaffold) {
        // (The frame takes down the actions that go.)
        m_actions = next;
        m_scaffold->setActions(next);
        applyWayBack();
        return;
    }
    // Going from [a, b] to [b, c] removes a and keeps b. deleteLater leaves a alive until control
    // returns to the event loop, so its own click handler may replace it.
    for (QWidget *old : std::as_const(m_actions)) {
        if (!next.contains(old))
            old->deleteLater();
    }
    m_actions = next;
    buildBottomBar();
}

void AdaptiveSheetScaffold::showAs(SheetType place)
{
    m_place = place;
    applyWayBack();
}

void AdaptiveSheetScaffold::applyWayBack()
{
    if (!m_scaffold)
        return;
    // A side sheet with nothing else in its bar closes through its close button; otherwise the bar
    // offers the usual way back.
    const bool withClose = m_place == SheetType::sideSheet && m_actions.isEmpty();
    // The two flags are opposites. A side sheet without actions has canPop false and canClose
    // true; gaining an action or being shown as a page swaps them.
    m_scaffold->setCanPop(!withClose);
    m_scaffold->setCanClose(withClose);
}

QList<QWidget *> AdaptiveSheetScaffold::barActions() const
{
    QList<QWidget *> actions = m_actions;
    if (IconButton *close = closeButton())
        actions.append(close);
    return actions;
}

IconButton *AdaptiveSheetScaffold::closeButton() const
{
    if (m_scaffold)
        return m_scaffold->canClose() ? m_scaffold->dismissButton() : nullptr;
    return m_closeButton;
}

IconButton *AdaptiveSheetScaffold::backButton() const
{
    // isHidden is true for a button hidden explicitly, not for one whose window isn't shown yet,
    // so the answer holds before the sheet opens.
    if (!m_scaffold || !m_scaffold->backButton() || m_scaffold->backButton()->isHidden())
        return nullptr;
    return m_scaffold->backButton();
}

QRect AdaptiveSheetScaffold::handleRect() const
{
    if (m_type != SheetType::bottomSheet)
        return {};
    return QRect((width() - kHandleWidth) / 2, kHandleTop, kHandleWidth, kHandleHeight);
}

void AdaptiveSheetScaffold::applyTheme()
{
    const style::Theme &theme = style::Theme::current();
    if (m_titleLabel) {
        m_titleLabel->setFont(theme.font(style::TextRole::titleLarge));
        QPalette palette = m_titleLabel->palette();
        palette.setColor(QPalette::WindowText, theme.colors().onSurface);
        m_titleLabel->setPalette(palette);
    }
    update();
}

void AdaptiveSheetScaffold::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    update();
}

void AdaptiveSheetScaffold::paintEvent(QPaintEvent *)
{
    if (m_type != SheetType::bottomSheet)
        return;
    const ColorScheme &colors = style::Theme::current().colors();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal r = style::radius::extraLarge;
    const QRectF area = rect();
    QPainterPath shape;
    shape.moveTo(area.left(), area.bottom() + 1);
    shape.lineTo(area.left(), area.top() + r);
    // Qt counts angles counter-clockwise from three o'clock, so starting at 180 and sweeping -90
    // runs clockwise from the left edge to the top. The box bounds the full circle, hence 2 * r.
    shape.arcTo(QRectF(area.left(), area.top(), 2 * r, 2 * r), 180, -90);
    shape.lineTo(area.right() + 1 - r, area.top());
    shape.arcTo(QRectF(area.right() + 1 - 2 * r, area.top(), 2 * r, 2 * r), 90, -90);
    shape.lineTo(area.right() + 1, area.bottom() + 1);
    shape.closeSubpath();
    painter.fillPath(shape, colors.surface);
    const QColor handle = colors.onSurfaceVariant.isValid() ? colors.onSurfaceVariant : colors.onSurface;
    painter.setPen(Qt::NoPen);
    painter.setBrush(handle);
    painter.drawRoundedRect(QRectF(handleRect()), kHandleRadius, kHandleRadius);
}

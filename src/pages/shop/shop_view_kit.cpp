/*
 * Builds the widgets the shop's pages share: labels and frames that follow the theme, summary
 * rows, buttons with a busy state, tappable tiles and the list of payment methods. Colours are
 * handed over as ThemeColor and read inside the callbacks given to applyWithTheme(), so a callback
 * that runs again reads the scheme then in force. The frame and text parts of a style sheet are
 * kept in two properties of the widget and joined at each change. The payment method list is
 * rebuilt as a whole through replaceShopLayout(), which puts the new widgets in, carries the focus
 * over by object name and only then drops the old ones.
 */
#include "pages/shop/shop_view_kit.h"

#include "common/converter.h"
#include "l10n/app_localizations.h"
#include "pages/home/user_subscription_card_kit.h"
#include "pages/shop/shop_services.h"
#include "widgets/icon.h"
#include "widgets/icon_button.h"
#include "widgets/keyboard_focus.h"
#include "widgets/network_image.h"
#include "widgets/rich_html_view.h"
#include "widgets/style_tokens.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QRegularExpression>
#include <QStackedWidget>
#include <QStyleOptionButton>
#include <QStylePainter>
#include <QTextDocumentFragment>
#include <QVBoxLayout>

QString shopCssColor(const QColor &color)
{
    // The alpha is written as a fraction with three decimals: opaque red gives
    // "rgba(255,0,0,1.000)".
    return QStringLiteral("rgba(%1,%2,%3,%4)")
        .arg(color.red())
        .arg(color.green())
        .arg(color.blue())
        .arg(QString::number(color.alphaF(), 'f', 3));
}

namespace {

// The style sheet the kit gives a widget, made of its frame (paintShopFrame) and, for a label, its text
// colour: a badge is both, and neither part may drop the other when it is set again.
void setShopStyleSheetPart(QWidget *widget, const char *part, const QString &css)
{
    // Stores the one part, then builds the whole sheet from both properties; a part not set yet
    // reads as an empty string. A widget styled this way should get no sheet by a direct
    // setStyleSheet(), since the next change here replaces it.
    widget->setProperty(part, css);
    widget->setStyleSheet(widget->property("shopFrameCss").toString() +
                          widget->property("shopTextCss").toString());
}

} // namespace

QLabel *shopLabel(const QString &text, style::TextRole role, ThemeColor color, int weight, bool wrap,
                  QWidget *parent)
{
    return styleShopLabel(new QLabel(text, parent), role, std::move(color), weight, wrap);
}

QLabel *styleShopLabel(QLabel *label, style::TextRole role, ThemeColor color, int weight, bool wrap)
{
    // By default a QLabel guesses the format, and a name holding tags would be rendered as rich
    // text; as plain text the tags are shown as they are.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(wrap);
    // The font of the role as last set: where the label's font differs from it, the caller made it so (a
    // price in a size of its own, a struck old price), and that stays.
    auto roleFont = std::make_shared<std::optional<QFont>>();
    // The callback compares the label's present font with the one last taken from the role. With a
    // role size of 14 and a caller's 20, the next run finds 20 against 14 and keeps 20, while a
    // weight nobody touched follows the role. At the first run nothing is remembered and the
    // role's font is used as it is.
    applyWithTheme(
        label,
        [label, role, color = std::move(color), weight, roleFont] {
            QFont font = style::Theme::current().font(role);
            // Zero or less keeps the weight the role has.
            if (weight > 0)
                style::setTextWeight(font, weight);
            QFont shown = font;
            if (const std::optional<QFont> &before = *roleFont) {
                const QFont now = label->font();
                if (now.pixelSize() != before->pixelSize())
                    style::setTextPixelSize(shown, now.pixelSize());
                if (now.weight() != before->weight())
                    style::setTextWeight(shown, now.weight());
                shown.setStrikeOut(now.strikeOut());
                shown.setItalic(now.italic());
            }
            *roleFont = font;
            // What was remembered just above is the role's font, not the one shown. Were it the
            // shown one, a caller's own size would look untouched at the next run and be lost.
            label->setFont(shown);
            // In the label's own style sheet: a palette alone would be put back to an older one each time
            // the frame around it (a style sheet too) is styled again. The palette says the same until the
            // label is first styled.
            const QColor ink = color();
            QPalette palette = label->palette();
            palette.setColor(QPalette::WindowText, ink);
            label->setPalette(palette);
            setShopStyleSheetPart(label, "shopTextCss",
                                  QStringLiteral("QLabel { color: %1; }").arg(shopCssColor(ink)));
        },
        "shopLabel");
    return label;
}

void fitWrapped(QLabel *label, int width)
{
    // The width comes first, as the height is that of the text wrapped at this width. Both are
    // worked out once, so call this again after the text or the font has changed.
    label->setFixedWidth(width);
    label->setMinimumHeight(label->heightForWidth(width));
}

QColor shopToneColor(ShopSummaryRow::Tone tone)
{
    // Reads the scheme at each call; a colour that must follow the theme therefore wraps this call
    // in a ThemeColor, as the summary rows do.
    const ColorScheme &colors = style::Theme::current().colors();
    switch (tone) {
    case ShopSummaryRow::Tone::primary:
        return colors.primary;
    case ShopSummaryRow::Tone::error:
        return colors.error;
    case ShopSummaryRow::Tone::success:
        // Not taken from the scheme, unlike the other tones.
        return QColor::fromRgba(style::shop::successGreen);
    case ShopSummaryRow::Tone::dimmed:
        return style::withOpacity(colors.onSurfaceVariant, 0.7);
    case ShopSummaryRow::Tone::normal:
        // Leaves the switch for the return below, which also serves a value outside the enum.
        break;
    }
    return colors.onSurface;
}

void addShopSummaryRows(QVBoxLayout *layout, const QList<ShopSummaryRow> &rows, ThemeColor cardFill,
                        ThemeColor cardText)
{
    // Rows are appended to whatever the layout holds; a caller that fills it again clears it
    // first.
    for (const ShopSummaryRow &row : rows) {
        if (row.kind == ShopSummaryRow::Kind::divider) {
            auto *line = new QFrame;
            line->setFixedHeight(1);
            // The line is all fill: with a border width of 0 paintShopFrame() does not ask for the
            // border colour, so an empty one will do.
            paintShopFrame(line, &ColorScheme::outlineVariant, {}, 0, 0);
            layout->addWidget(line);
            continue;
        }
        const bool title = row.kind == ShopSummaryRow::Kind::title;
        const style::TextRole role = title ? style::TextRole::titleMedium : style::TextRole::bodyMedium;
        auto *line = new QWidget;
        auto *h = new QHBoxLayout(line);
        h->setContentsMargins(0, 2, 0, 2);
        // On a tinted card the surface's tones may lose their contrast (a scheme whose container is the seed
        // colour itself puts the primary colour on nearly the same blue): plain texts take the card's own
        // text colour, and a tone is kept only while it still reads on the card.
        const auto onCard = [cardFill, cardText] { return cardFill().isValid() && cardText().isValid(); };
        // A copy for the colour functions below, which live on with the labels while `row` refers
        // into the caller's list.
        const ShopSummaryRow::Tone tone = row.tone;
        const ThemeColor labelColor = [onCard, cardText, title, tone] {
            if (onCard())
                return cardText();
            if (title)
                return style::Theme::current().colors().onSurface;
            return tone == ShopSummaryRow::Tone::dimmed ? shopToneColor(tone)
                                                        : style::Theme::current().colors().onSurfaceVariant;
        };
        // On a card, normal and dimmed values take the card's text colour without measuring.
        // Primary, error and success stay as long as their contrast with the fill reaches
        // style::textContrast::body, and fall back to the card's text colour below it. Without
        // both card colours the tone stands.
        const ThemeColor valueColor = [onCard, cardFill, cardText, tone] {
            const QColor toned = shopToneColor(tone);
            if (onCard() && (tone == ShopSummaryRow::Tone::normal || tone == ShopSummaryRow::Tone::dimmed ||
                             contrastRatio(toned.rgb(), cardFill().rgb()) < style::textContrast::body))
                return cardText();
            return toned;
        };
        // The label wraps and takes the spare width, while the value beside it stays on one line.
        // A weight of -1 leaves the role's own.
        QLabel *label = shopLabel(row.label, role, labelColor, title ? 700 : -1, true);
        h->addWidget(label, 1);
        if (!row.value.isEmpty()) {
            QLabel *value = shopLabel(row.value, role, valueColor, row.bold || title ? 700 : -1);
            // Set after shopLabel() has given the label its font; the theme callback of
            // styleShopLabel() reads the strike back and keeps it.
            QFont font = value->font();
            font.setStrikeOut(row.strike);
            value->setFont(font);
            value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
            value->setObjectName(QStringLiteral("shopSummaryValue"));
            h->addWidget(value);
        }
        layout->addWidget(line);
    }
}

QIcon shopRefreshIcon(int size)
{
    // Twice the pixels at a device pixel ratio of 2: a size of 24 gives 48 x 48 pixels, yet the
    // painter below still works in 24 x 24 units. The colour is that of the scheme at the time of
    // the call.
    QPixmap pixmap(size * 2, size * 2);
    pixmap.setDevicePixelRatio(2);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    paintIcon(painter, Icons::refresh, QRectF(0, 0, size, size),
                       style::Theme::current().colors().onSurfaceVariant);
    return QIcon(pixmap);
}

void paintShopFrame(QWidget *frame, ThemeColor fill, ThemeColor border, qreal borderWidth, int radius)
{
    // The rule below selects by object name, so that it does not spread to the children as a bare
    // declaration would. A widget that needs a name of its own gets it before this call, since the
    // rule is written with the name found when the callback runs.
    if (frame->objectName().isEmpty())
        frame->setObjectName(QStringLiteral("shopFrame"));
    // Lets a plain QWidget draw the background and border its style sheet asks for.
    frame->setAttribute(Qt::WA_StyledBackground, true);
    applyWithTheme(
        frame,
        [frame, fill = std::move(fill), border = std::move(border), borderWidth, radius] {
            // The border colour is asked for only with a width above 0. A width of 0 writes
            // "border: 0px solid rgba(0,0,0,0.000)", which is why callers may pass {} as the
            // border.
            setShopStyleSheetPart(
                frame, "shopFrameCss",
                QStringLiteral("#%1 { background: %2; border: %3px solid %4; border-radius: %5px; } ")
                    .arg(frame->objectName(), shopCssColor(fill()), QString::number(borderWidth),
                         shopCssColor(borderWidth > 0 ? border() : QColor(Qt::transparent)),
                         QString::number(radius)));
        },
        "shopFrame");
}

ShopButton::ShopButton(const QString &text, QWidget *parent) : ChoiceButton(text, parent)
{
    setCursor(Qt::PointingHandCursor);
}

void ShopButton::setHeld(bool held)
{
    // The same state again changes nothing and spares the button a needless restyling.
    if (isWorking() == held)
        return;
    setWorking(held);
    setProperty("busy", held);
    // A style sheet does not look again at a selector such as [busy="true"] when the property
    // changes; taking the style off and putting it on makes it do so.
    style()->unpolish(this);
    style()->polish(this);
}

void ShopButton::setFocusLook(ThemeColor content, int radius)
{
    m_content = std::move(content);
    m_radius = radius;
    update();
}

void ShopButton::paintEvent(QPaintEvent *)
{
    QStylePainter painter(this);
    QStyleOptionButton option;
    initStyleOption(&option);
    // A chosen choice looks as the page paints it, never pressed in.
    option.state &= ~(QStyle::State_HasFocus | QStyle::State_On);
    // The style's own focus mark was taken out too, as the focus look is painted over the finished
    // button below.
    painter.drawControl(QStyle::CE_PushButton, option);
    if (focusShown() && isEnabled()) {
        // Without a valid colour from setFocusLook() the focus look takes the palette's button
        // text colour.
        const QColor content = m_content().isValid() ? m_content() : palette().color(QPalette::ButtonText);
        paintFocusLook(painter, QRectF(rect()), m_radius, content);
    }
}

// m_text keeps the label apart from the button's text(), which sync() empties while the button is
// busy.
ShopBusyButton::ShopBusyButton(const QString &text, QWidget *parent) : ShopButton(text, parent), m_text(text)
{
    m_spinner = new HomeCardSpinner(20, 2.5, this);
    m_spinner->hide();
}

void ShopBusyButton::setBusy(bool busy)
{
    // This setter, setLabel() and setReady() each store one value and leave the look to sync(), so
    // they can be called in any order.
    m_busy = busy;
    sync();
}

void ShopBusyButton::setLabel(const QString &text)
{
    // During a busy spell the new label is only kept; it shows once setBusy(false) runs sync().
    m_text = text;
    sync();
}

void ShopBusyButton::setReady(bool ready)
{
    // Not ready while busy does not disable the button yet; that happens when the busy spell ends.
    m_ready = ready;
    sync();
}

void ShopBusyButton::setFilled(ThemeColor fill, ThemeColor content, int radius,
                               std::optional<int> labelPixels)
{
    // Copies `content` for the focus look; this has to come before the callback below takes it by
    // move.
    setFocusLook(content, radius);
    // With 16 this is "font-size: 16px; ". Without a size it is empty, and the sheet then says
    // nothing about the font size.
    const QString size = labelPixels ? QStringLiteral("font-size: %1px; ").arg(*labelPixels) : QString();
    applyWithTheme(
        this,
        [this, fill = std::move(fill), content = std::move(content), radius, size] {
            // The grey look needs both selectors: sync() keeps a busy button enabled, so :disabled
            // alone would not match it, and the `busy` property set by setHeld() does.
            const ColorScheme &colors = style::Theme::current().colors();
            setStyleSheet(
                QStringLiteral(
                    "QPushButton { background: %1; color: %2; border: none; border-radius: %3px; "
                    "font-weight: 700; %6padding: 0 12px; }"
                    "QPushButton:disabled, QPushButton[busy=\"true\"] { background: %4; color: %5; }")
                    .arg(shopCssColor(fill()), shopCssColor(content()), QString::number(radius),
                         shopCssColor(style::withOpacity(colors.onSurface, 0.12)),
                         shopCssColor(style::withOpacity(colors.onSurface, 0.38)), size));
            m_spinner->setColor(content());
        },
        "filled");
}

void ShopBusyButton::setLeadingIcon(IconName icon, int size, ThemeColor color)
{
    m_icon = icon;
    setIconSize(QSize(size, size));
    applyWithTheme(
        this,
        [this, icon, size, color = std::move(color)] {
            const QColor content = color();
            const QColor dimmed = style::withOpacity(style::Theme::current().colors().onSurface,
                                                     style::stateLayer::disabledContent);
            const QIcon glyph = materialIcon(icon);
            // Starts from an empty icon, because adding pixmaps to the old one would leave the
            // pictures of the former colours in it.
            m_iconPicture = QIcon();
            m_iconPicture.addPixmap(tintedPixmap(glyph, QSize(size, size), devicePixelRatioF(), content));
            m_iconPicture.addPixmap(tintedPixmap(glyph, QSize(size, size), devicePixelRatioF(), dimmed),
                                    QIcon::Disabled);
            // Through sync() rather than setIcon(), so a change of theme during a busy spell does
            // not bring the icon out beside the spinner.
            sync();
        },
        "leadingIcon");
}

void ShopBusyButton::resizeEvent(QResizeEvent *event)
{
    QPushButton::resizeEvent(event);
    const QSize hint = m_spinner->sizeHint();
    // Centred by hand, as the spinner is in no layout: a hint of 20 x 20 in a button of 200 x 40
    // lands at (90, 10).
    m_spinner->setGeometry(QRect(QPoint((width() - hint.width()) / 2, (height() - hint.height()) / 2), hint));
}

void ShopBusyButton::sync()
{
    // Busy wins over ready. Busy and not ready gives an enabled but held button with only the
    // spinner on it; neither busy nor ready gives a disabled one with its label and icon.
    setText(m_busy ? QString() : m_text);
    setIcon(m_busy ? QIcon() : m_iconPicture);
    m_spinner->setVisible(m_busy);
    // Busy, it keeps the focus it has: enabled, in the look of a disabled button.
    setEnabled(m_busy || m_ready);
    setHeld(m_busy);
}

QWidget *planDescriptionView(const QString &html, const QString &planName, QWidget *parent)
{
    // Sanitised and rendered off the UI thread; links go through the shared allow-list, and one that is
    // not opened says so.
    auto *view = new RichHtmlView(RichHtmlView::Flavor::document, [planName] { return planName; }, parent);
    // The name function holds its own copy of `planName`, so it can still be asked after the
    // caller's string has gone.
    view->setObjectName(QStringLiteral("planDescription"));
    view->setLinkHandler(openContentLinkOrSay);
    view->setTabStopOnlyForLinks(true);
    view->setContent(html);
    return view;
}

NetworkImage *paymentMethodImage(const QString &url, int edge, QWidget *parent)
{
    auto *image = new NetworkImage(parent);
    image->setFixedSize(edge, edge);
    image->setFit(NetworkImage::Fit::contain);
    image->setSource(url);
    return image;
}

PaymentMethodIcon::PaymentMethodIcon(const PaymentMethod &method, int edge, const QString &panelBaseUrl,
                                     QWidget *parent)
    : QWidget(parent), m_edge(edge)
{
    setFixedSize(edge, edge);
    m_url = resolvePanelStaticAssetUrl(method.icon, panelBaseUrl);
    // Without a usable address no image is made at all, and showsFallback() then answers true from
    // the start.
    if (m_url && !m_url->isEmpty()) {
        m_image = paymentMethodImage(*m_url, edge, this);
        m_image->setGeometry(rect());
        // What this widget paints depends on the state of its child, so a change there has to
        // repaint it: the fallback appears when loading fails.
        connect(m_image, &NetworkImage::stateChanged, this, [this] { update(); });
    }
}

bool PaymentMethodIcon::showsFallback() const
{
    // An image still loading does not count as failed, so the fallback does not flash up before
    // the picture arrives.
    return !m_image || m_image->state() == NetworkImage::State::failed;
}

void PaymentMethodIcon::paintEvent(QPaintEvent *)
{
    if (!showsFallback())
        return;
    const ColorScheme &colors = style::Theme::current().colors();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(style::withOpacity(colors.primaryContainer, 0.45));
    painter.drawRoundedRect(QRectF(rect()), 10, 10);
    // A card with a stripe: the payment mark, 0.55 of the edge.
    const qreal side = m_edge * 0.55;
    // With an edge of 40 the side is 22 and the height 15.84, which puts the mark at (9, 12.08);
    // the stripe drawn below runs at 35% of the height, at y 17.62.
    const QRectF mark((m_edge - side) / 2, (m_edge - side * 0.72) / 2, side, side * 0.72);
    // The stroke grows with the edge, 2.5 at 40, and stays at 1.5 for edges below 24.
    QPen pen(colors.primary, std::max(1.5, m_edge / 16.0));
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(mark, side * 0.12, side * 0.12);
    painter.drawLine(QPointF(mark.left(), mark.top() + mark.height() * 0.35),
                     QPointF(mark.right(), mark.top() + mark.height() * 0.35));
}

ShopRefreshAction makeShopRefreshAction(const QString &name, QObject *context, std::function<void()> onClick)
{
    ShopRefreshAction action;
    action.button = new IconButton(shopRefreshIcon(), &AppLocalizations::refresh);
    action.button->setObjectName(name + QStringLiteral("Refresh"));
    // With `context` as the receiver the connection ends when it is destroyed, so `onClick` may
    // use the page passed as context.
    QObject::connect(action.button, &QAbstractButton::clicked, context, std::move(onClick));
    action.spinner = new HomeCardSpinner(20, 2);
    applyWithTheme(action.spinner, [spinner = action.spinner] {
        spinner->setColor(style::Theme::current().colors().onSurface);
    });
    // The action starts with the button showing. Button and spinner share one row, and swapping
    // them is left to the caller.
    action.spinner->hide();
    action.widget = new QWidget;
    // The layout makes both controls children of action.widget, so the caller only has to give
    // that one widget a parent.
    auto *row = new QHBoxLayout(action.widget);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(action.button);
    row->addWidget(action.spinner);
    return action;
}

QLabel *addShopLoadingAndErrorPages(QStackedWidget *body, const QString &name, QObject *context,
                                    std::function<void()> retry)
{
    // The loading page is added first and the error page second, so in an empty stack they get the
    // indexes 0 and 1. The error label starts empty and is returned for the caller to fill before
    // showing its page.
    auto *loading = new QWidget;
    auto *loadingLayout = new QVBoxLayout(loading);
    loadingLayout->addWidget(new HomeCardSpinner(36, 3), 0, Qt::AlignCenter);
    body->addWidget(loading);

    auto *error = new QWidget;
    auto *errorLayout = new QVBoxLayout(error);
    // This stretch and the equal one after the button keep the text and the button together in the
    // middle of the page.
    errorLayout->addStretch(1);
    QLabel *label = shopLabel(QString(), style::TextRole::bodyLarge, &ColorScheme::error, -1, true);
    label->setObjectName(name + QStringLiteral("Error"));
    label->setAlignment(Qt::AlignCenter);
    errorLayout->addWidget(label);
    errorLayout->addSpacing(16);
    auto *button = new ShopBusyButton(appLocalizations().retry());
    // Tied to the button, so the connection goes when the button does.
    QObject::connect(&localeNotifier(), &LocaleNotifier::changed, button,
                     [button] { button->setLabel(appLocalizations().retry()); });
    button->setObjectName(name + QStringLiteral("Retry"));
    button->setFixedHeight(40);
    button->setFilled(&ColorScheme::primary, &ColorScheme::onPrimary, 20);
    QObject::connect(button, &QPushButton::clicked, context, std::move(retry));
    errorLayout->addWidget(button, 0, Qt::AlignHCenter);
    errorLayout->addStretch(1);
    body->addWidget(error);
    return label;
}

ShopTapTile::ShopTapTile(int radius, QWidget *parent) : ChoiceButton(parent), m_radius(radius)
{
    // Sized by its content as a plain widget is, not as a button.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    setFocusPolicy(Qt::NoFocus);
    // Connected once; the action is looked up at each click, so setAction() can replace or clear
    // it without connecting again.
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (m_action)
            m_action();
    });
}

void ShopTapTile::setAction(std::function<void()> action)
{
    m_action = std::move(action);
    // A tile without an action is no stop for the Tab key and takes no focus from a click either.
    setFocusPolicy(m_action ? Qt::StrongFocus : Qt::NoFocus);
}

void ShopTapTile::setFrame(ThemeColor fill, ThemeColor border, qreal borderWidth, bool chosen)
{
    m_chosenBorder = chosen ? borderWidth : 0;
    // Remembered for the focus ring, and copied before `fill` is moved into paintShopFrame()
    // below. An unchosen tile stores none, which is how paintEvent() tells the two apart.
    m_chosenFill = chosen ? std::optional<ThemeColor>(fill) : std::nullopt;
    paintShopFrame(this, std::move(fill), std::move(border), borderWidth, m_radius);
    update();
}

void ShopTapTile::paintEvent(QPaintEvent *)
{
    // The frame is the style sheet's, drawn before this; the ring goes inside it.
    if (!focusShown())
        return;
    QPainter painter(this);
    // A chosen tile's fill may be translucent, such as a container colour at 0.5. The ring is
    // therefore matched to the colour seen, the fill laid over the surface, and not to the fill
    // alone.
    if (m_chosenFill)
        paintChosenFocusRing(
            painter, QRectF(rect()), m_radius, m_chosenBorder,
            style::textContrast::composite((*m_chosenFill)(), style::Theme::current().colors().surface));
    else
        paintFocusRing(painter, QRectF(rect()), m_radius);
}

namespace {

// The layout's items taken out and their widgets sent away once the current event is over.
void dropShopItems(const QList<QLayoutItem *> &items)
{
    for (QLayoutItem *item : items) {
        if (QWidget *widget = item->widget()) {
            widget->hide();
            // Out of the holder at once: the new widgets may bear the same object names, and a
            // search among its children would otherwise still find the old ones.
            widget->setParent(nullptr);
            // Not deleted on the spot, since the refill may have been started by a click on this
            // very widget, whose handler is then still running.
            widget->deleteLater();
        }
        // Deleting a layout item leaves its widget alive, so this does not get in the way of the
        // deletion scheduled above.
        delete item;
    }
}

QList<QLayoutItem *> takeShopItems(QLayout *layout)
{
    // takeAt() hands over ownership, so whoever calls this must pass the items on to
    // dropShopItems(). An empty layout gives an empty list.
    QList<QLayoutItem *> items;
    while (QLayoutItem *item = layout->takeAt(0))
        items.append(item);
    return items;
}

} // namespace

void clearShopLayout(QLayout *layout)
{
    // The focus is not carried over here; replaceShopLayout() is the one that does that.
    dropShopItems(takeShopItems(layout));
}

void replaceShopLayout(QLayout *layout, const QList<QWidget *> &widgets)
{
    // The layout must already be set on a widget, as the holder is used without a check.
    QWidget *holder = layout->parentWidget();
    const QWidget *focus = QApplication::focusWidget();
    // Empty when the focus is outside the holder or on a control without a name; no new control is
    // then given the focus.
    const QString focusName = focus && holder->isAncestorOf(focus) ? focus->objectName() : QString();
    // Taken out of the layout, the old widgets are still children of the holder, and the focus
    // stays where it is until they are dropped at the end.
    const QList<QLayoutItem *> old = takeShopItems(layout);
    QList<QWidget *> stops;
    QWidget *focusTo = nullptr;
    for (QWidget *widget : widgets) {
        layout->addWidget(widget);
        // Shown at once rather than after this event: the focus goes only to a shown control.
        if (holder->isVisible())
            widget->show();
        // findChildren() returns descendants only, so the widget itself is put in front; a tile is
        // a tab stop in its own right.
        QList<QWidget *> parts{widget};
        parts += widget->findChildren<QWidget *>();
        for (QWidget *part : std::as_const(parts)) {
            if (part->focusPolicy() & Qt::TabFocus)
                stops.append(part);
            // The first part with the name wins. With the focus on the tile named for method 7,
            // the new tile for 7 is picked; if 7 is no longer listed, nothing is.
            if (!focusName.isEmpty() && !focusTo && part->objectName() == focusName)
                focusTo = part;
        }
    }
    // Qt puts new widgets at the end of the window's tab order, so the collected stops are chained
    // at the holder instead, in the order found.
    chainTabStopsAt(holder, stops);
    // Before the old widgets go, so the toolkit does not hand the focus on meanwhile.
    if (focusTo && focusTo->focusPolicy() != Qt::NoFocus)
        focusTo->setFocus(Qt::OtherFocusReason);
    dropShopItems(old);
}

QWidget *paymentMethodColumn(const QString &namePrefix)
{
    // Starts empty, with the QVBoxLayout that fillPaymentMethodTiles() relies on. The group's name
    // is given as a function, so it can be asked again after a change of language.
    auto *column = new ChoiceGroup;
    column->setAccessibleGroupName([] { return appLocalizations().selectPaymentMethod(); });
    column->setObjectName(namePrefix + QStringLiteral("Methods"));
    auto *layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    return column;
}

std::optional<PaymentMethod> findPaymentMethod(const QList<PaymentMethod> &methods, qint64 id)
{
    // Returns a copy, so it stays good when the list is replaced. Of several methods with the same
    // id the first is taken.
    for (const PaymentMethod &method : methods) {
        if (method.id == id)
            return method;
    }
    return std::nullopt;
}

void fillPaymentMethodTiles(QWidget *column, const QList<PaymentMethod> &methods,
                            const std::optional<PaymentMethod> &selectedMethod, const PaymentMethodTilesLook &look,
                            const std::function<void(qint64 id)> &onSelect)
{
    // The cast is not checked: the column must hold a QVBoxLayout, as one from
    // paymentMethodColumn() does. Nothing is kept between calls, so call this again whenever the
    // methods, the selection or the amount change.
    auto *layout = static_cast<QVBoxLayout *>(column->layout());
    const std::optional<qint64> selectedId =
        selectedMethod ? std::optional<qint64>(selectedMethod->id) : std::nullopt;
    // With nothing to choose from, a single hint takes the place of the tiles and `onSelect` is
    // not used.
    if (methods.isEmpty()) {
        auto *hint = new QWidget;
        hint->setObjectName(look.namePrefix + QStringLiteral("NoMethod"));
        paintShopFrame(hint, {&ColorScheme::errorContainer, look.noMethodOpacity}, {}, 0,
                       look.noMethodRadius);
        auto *row = new QHBoxLayout(hint);
        row->setContentsMargins(12, 10, 12, 10);
        row->setSpacing(8);
        row->addWidget(new IconView(Icons::info_outline, 18, &ColorScheme::error), 0, Qt::AlignVCenter);
        row->addWidget(
            shopLabel(appLocalizations().noPaymentMethod(), style::TextRole::bodyMedium, &ColorScheme::error),
            1);
        replaceShopLayout(layout, {hint});
        return;
    }
    const QString base = shopServices().panelBaseUrl ? shopServices().panelBaseUrl() : QString();
    QList<QWidget *> tiles;
    for (const PaymentMethod &method : methods) {
        const bool unpriced = paymentMethodIsRefused(method, look.amountCents);
        // A method refused for this amount can still be chosen when look.feeInAmount is set. It
        // then gets neither the error line nor a fee line, as the fee line below is left out for
        // an unpriced method.
        const bool refused = unpriced && !look.feeInAmount;
        // Without a selection the empty optional equals no id, so no tile is chosen. A refused
        // method is not shown as chosen even when it is the selected one.
        const bool selected = selectedId == method.id && !refused;
        auto *tile = new ShopTapTile(look.tileRadius);
        tile->setObjectName(look.namePrefix + QStringLiteral("Method_%1").arg(method.id));
        tile->setAccessibleName(method.name);
        tile->setChosen(selected);
        tile->setCursor(refused ? Qt::ForbiddenCursor : Qt::PointingHandCursor);
        // The last argument makes the tile remember its fill and border for the focus ring, so it
        // has to agree with the colours chosen here.
        tile->setFrame(selected ? ThemeColor(&ColorScheme::primaryContainer, 0.5)
                                : ThemeColor::fixed(Qt::transparent),
                       selected ? ThemeColor(&ColorScheme::primary) : ThemeColor(&ColorScheme::outline, 0.35),
                       selected ? look.selectedBorder : 1, selected);
        // The id is copied, since `method` refers into the caller's list. A refused tile gets no
        // action, and so no focus and no effect when clicked.
        if (!refused)
            tile->setAction([onSelect, id = method.id] { onSelect(id); });
        auto *row = new QHBoxLayout(tile);
        row->setContentsMargins(12, 10, 12, 10);
        row->setSpacing(12);
        row->addWidget(new PaymentMethodIcon(method, look.iconEdge, base));
        auto *texts = new QVBoxLayout;
        texts->setSpacing(look.textSpacing);
        texts->addWidget(shopLabel(method.name, style::TextRole::bodyLarge,
                                   refused ? &ColorScheme::onSurfaceVariant : &ColorScheme::onSurface, 700));
        // The line under the name describes the method to the bus too.
        if (refused) {
            QLabel *reason = shopLabel(appLocalizations().handlingFeeOutOfRange(), style::TextRole::bodySmall,
                                       &ColorScheme::error, -1, true);
            reason->setObjectName(look.namePrefix + QStringLiteral("Fee"));
            tile->setAccessibleDescription(reason->text());
            texts->addWidget(reason);
        } else if (paymentMethodHasHandlingFee(method) && !unpriced) {
            QLabel *fee = shopLabel(formatPaymentHandlingFeeLabel(method, look.formatCents),
                                    style::TextRole::bodySmall, &ColorScheme::onSurfaceVariant);
            fee->setObjectName(look.namePrefix + QStringLiteral("Fee"));
            tile->setAccessibleDescription(fee->text());
            texts->addWidget(fee);
        }
        row->addLayout(texts, 1);
        // The chosen tile has the check mark in either look; an empty ring appears only where the
        // look asks for it and the method can be chosen.
        if (selected || (look.ringWhenUnselected && !refused))
            row->addWidget(new IconView(selected ? Icons::check_circle : Icons::radio_button_unchecked, 22,
                                        selected ? &ColorScheme::primary : &ColorScheme::outline));
        tiles.append(tile);
    }
    // The tiles are named by method id, so after a choice made with the keyboard the focus returns
    // to the tile of the same method, provided it can still take it.
    replaceShopLayout(layout, tiles);
}

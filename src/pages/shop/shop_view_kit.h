#pragma once

#include "models/shop_pricing.h"
#include "widgets/busy_button.h"
#include "widgets/choice_button.h"
#include "widgets/icon.h"
#include "widgets/keyboard_focus.h"
#include "widgets/style_tokens.h"
#include "widgets/theme_follow.h"

#include <QAbstractButton>
#include <QColor>
#include <QFont>
#include <QIcon>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>

class HomeCardSpinner;
class IconButton;
class NetworkImage;
class QStackedWidget;

class HomeCardSpinner;
class QLayout;
class QMouseEvent;
class QVBoxLayout;

// Pieces the shop's pages share: texts in the theme's roles, the summary rows, the busy buttons, the
// plan description and the payment-method icon. Their colours are colours of the theme (ThemeColor), set
// again, with the type, whenever the theme changes.

// A colour as a style-sheet value.
QString shopCssColor(const QColor &color);
// A plain-text label in a type role, coloured, wrapping when asked. A size, weight or strike the caller
// gives its font afterwards stays when the theme changes.
QLabel *shopLabel(const QString &text, style::TextRole role, ThemeColor color, int weight = -1,
                  bool wrap = false, QWidget *parent = nullptr);
// Gives `label` (of any kind) the look of shopLabel; returns it.
QLabel *styleShopLabel(QLabel *label, style::TextRole role, ThemeColor color, int weight = -1,
                       bool wrap = false);
// Pins a wrapping label to `width` and the height its text needs there: the dialog route sizes its
// content by size hints, which know nothing of the width a wrapped text will get.
void fitWrapped(QLabel *label, int width);
// The colour of a summary tone in the current theme.
QColor shopToneColor(ShopSummaryRow::Tone tone);
// Adds the rows to `layout`: label on the left, value on the right. Rows on a tinted card get its fill and
// text colour (labels and plain values take that text colour); left empty, the rows sit on the surface.
void addShopSummaryRows(QVBoxLayout *layout, const QList<ShopSummaryRow> &rows, ThemeColor cardFill = {},
                        ThemeColor cardText = {});
// The refresh icon in the current on-surface-variant colour.
QIcon shopRefreshIcon(int size = 24);
// A frame painted with a fill, an optional border and a radius (a style sheet on the object's name). Painted
// again with other colours, the frame keeps only the latest.
void paintShopFrame(QWidget *frame, ThemeColor fill, ThemeColor border, qreal borderWidth, int radius);

// A button of the shop's pages and dialogs, its look given by a style sheet. In place of the style's own
// focus frame (a square block inside the rounded outline) it shows the focus look of the program's other
// buttons while the keyboard has put the focus on it; Enter and Return press it, as Space does. One that
// stands for a choice (a plan's period chip) is checked while chosen; its look is the page's.
class ShopButton : public ChoiceButton<BusyButton<KeyboardFocusShown<QPushButton>>>
{
    Q_OBJECT

  public:
    explicit ShopButton(const QString &text, QWidget *parent = nullptr);
    // The colour of the button's content and the corner radius of its outline, for the focus look.
    void setFocusLook(ThemeColor content, int radius);
    // Held while the work it started runs: it keeps the focus, shows the disabled look of its style sheet
    // (a rule for [busy="true"] beside the one for :disabled) and a press does nothing.
    void setHeld(bool held);
    bool isHeld() const { return isWorking(); }

  protected:
    void paintEvent(QPaintEvent *event) override;

  private:
    ThemeColor m_content;
    int m_radius = 12;
};

// A filled button that shows a spinner in place of its text while busy, in the disabled look. It keeps
// the focus while busy (a press meanwhile does nothing) and is named by its text all along.
class ShopBusyButton : public ShopButton
{
    Q_OBJECT

  public:
    explicit ShopBusyButton(const QString &text, QWidget *parent = nullptr);
    void setBusy(bool busy);
    // The text shown while not busy.
    void setLabel(const QString &text);
    QString label() const { return m_text; }
    bool isBusy() const { return m_busy; }
    // Enabled when not busy and `ready`.
    void setReady(bool ready);
    // `labelPixels`: the label's size in pixels; without it the label keeps the application font's size.
    void setFilled(ThemeColor fill, ThemeColor content, int radius,
                   std::optional<int> labelPixels = std::nullopt);
    // An icon of `size` before the text in `color` (dimmed like the text while disabled); none while busy.
    void setLeadingIcon(IconName icon, int size, ThemeColor color);
    std::optional<IconName> leadingIcon() const { return m_icon; }

    QString accessibleText() const override { return m_text; }

  protected:
    void resizeEvent(QResizeEvent *event) override;

  private:
    void sync();

    QString m_text;
    std::optional<IconName> m_icon;
    QIcon m_iconPicture;
    bool m_busy = false;
    bool m_ready = true;
    HomeCardSpinner *m_spinner = nullptr;
};

// The view of a plan description given as markup: sanitised and rendered as a rich document that runs
// no script and loads nothing local; links open only through the shared allow-list. Assistive technology
// reads it as the description of `planName`.
QWidget *planDescriptionView(const QString &html, const QString &planName, QWidget *parent = nullptr);

// The picture of a resolved payment-method icon URL inside an `edge` square, fetched through the shared
// bounded image cache.
NetworkImage *paymentMethodImage(const QString &url, int edge, QWidget *parent = nullptr);

// A payment method's icon: the picture of its resolved URL, else a tile in the primary container colour
// with a payment mark (also once the picture has failed to load: an address that cannot be reached or
// that holds no picture).
class PaymentMethodIcon : public QWidget
{
    Q_OBJECT

  public:
    PaymentMethodIcon(const PaymentMethod &method, int edge, const QString &panelBaseUrl, QWidget *parent = nullptr);
    // The URL the icon resolves to, none for the fallback tile.
    const std::optional<QString> &resolvedUrl() const { return m_url; }
    bool showsFallback() const;
    QSize sizeHint() const override { return {m_edge, m_edge}; }

  protected:
    void paintEvent(QPaintEvent *event) override;

  private:
    int m_edge;
    std::optional<QString> m_url;
    NetworkImage *m_image = nullptr;
};

// The refresh action of a shop page's bar: the button, and the 20 px spinner shown in its place while a
// refresh runs. `name` prefixes the object names ("<name>Refresh").
struct ShopRefreshAction
{
    QWidget *widget = nullptr;
    IconButton *button = nullptr;
    HomeCardSpinner *spinner = nullptr;
};
ShopRefreshAction makeShopRefreshAction(const QString &name, QObject *context, std::function<void()> onClick);

// Adds a shop page's first two states to `body`: the loading spinner (index 0) and the error text with
// Retry (index 1, "<name>Error" and "<name>Retry"); returns the error label.
QLabel *addShopLoadingAndErrorPages(QStackedWidget *body, const QString &name, QObject *context,
                                    std::function<void()> retry);

// A tile the user chooses: the period cards of the plan detail and the payment-method tiles. A click
// runs its action, and so do Space and Enter once Tab or the arrows have brought the focus to it; the
// focus ring then shows inside its frame (paintShopFrame's, of `radius`). A tile without an action is
// only shown and takes no focus. A tile is checked while it is the chosen one (setChosen).
class ShopTapTile : public ChoiceButton<KeyboardFocusShown<QAbstractButton>>
{
    Q_OBJECT

  public:
    explicit ShopTapTile(int radius, QWidget *parent = nullptr);
    void setAction(std::function<void()> action);
    // The tile's frame (paintShopFrame, of the tile's radius). The border and fill of a `chosen` tile mark
    // the choice: its focus ring keeps clear of the border and stands out from the fill.
    void setFrame(ThemeColor fill, ThemeColor border, qreal borderWidth, bool chosen);

  protected:
    void paintEvent(QPaintEvent *event) override;

  private:
    int m_radius;
    // A chosen tile's border width and fill, for its ring.
    qreal m_chosenBorder = 0;
    std::optional<ThemeColor> m_chosenFill;
    std::function<void()> m_action;
};

// Empties `layout`; its widgets go once the current event is over (one of them may be the tile whose
// click led here).
void clearShopLayout(QLayout *layout);
// Puts `widgets` in `layout` in place of what it holds. A control of the old widgets holding the focus
// hands it to the new one of its name (a tile rebuilt for the choice made on it keeps the focus, and
// its ring), and the new controls take the place of the layout's holder in the focus chain.
void replaceShopLayout(QLayout *layout, const QList<QWidget *> &widgets);

// How a page draws its list of payment methods. Object names: "<namePrefix>Method_<id>" for a tile,
// "<namePrefix>Fee" for a fee label, "<namePrefix>NoMethod" for the box shown when there is none.
struct PaymentMethodTilesLook
{
    QString namePrefix;
    int iconEdge = 32;
    int tileRadius = 12;
    qreal selectedBorder = 2;
    int textSpacing = 2;
    // The "No payment method" box: its error-container fill's opacity and its corner.
    qreal noMethodOpacity = 1;
    int noMethodRadius = 10;
    // Tiles that are not selected end in an empty ring (else in nothing).
    bool ringWhenUnselected = false;
    std::function<QString(qint64 cents)> formatCents;
    // The amount the methods would pay (none while unknown): a method whose fee cannot be priced for it
    // is shown refused, with the reason, and cannot be tapped.
    std::optional<qint64> amountCents{};
    // The order's amount holds its method's fee already (the panel priced it): no method is refused for a
    // fee that cannot be priced, and such a fee names no line.
    bool feeInAmount = false;
};

// The column the payment and top-up pages keep their method tiles in, named "<namePrefix>Methods": the
// group of the methods to the bus.
QWidget *paymentMethodColumn(const QString &namePrefix);

// Replaces what `column` (a paymentMethodColumn) holds with one tile per method, in order (or the "No
// payment method" box when there is none). The tile of `selected` is tinted and checked; tapping a tile
// calls `onSelect` with its method's id.
void fillPaymentMethodTiles(QWidget *column, const QList<PaymentMethod> &methods,
                            const std::optional<PaymentMethod> &selected, const PaymentMethodTilesLook &look,
                            const std::function<void(qint64 id)> &onSelect);

// The method of `id` in `methods`, if there is one.
std::optional<PaymentMethod> findPaymentMethod(const QList<PaymentMethod> &methods, qint64 id);

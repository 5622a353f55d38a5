/*
 * Builds the sign-in and account form layouts around a form widget that the caller owns and hands
 * in. Each call of arrange deletes the previous layout with its labels and creates new ones, while
 * the form is parked on the parent widget and then placed in the new column or card. The label
 * pointers are QPointers, so those of the deleted layout turn null by themselves. The new labels
 * start without text, and colours go back to their defaults, so a caller must fill in the texts,
 * setSurface and setBadgeForeground again after each arrange. resizeEvent keeps the mobile card's
 * width in step with the frame.
 */
#include "pages/auth/auth_form_frame.h"

#include "pages/auth/auth_page_kit.h"
#include "widgets/style_tokens.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

// Plain text format, so that markup characters in a text are shown as they are instead of being
// interpreted.
QLabel *frameLabel(QWidget *parent, bool wrap)
{
    auto *label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(wrap);
    return label;
}

// The left part of the desktop layout: a dark veil over the backdrop and the badge above the label.
class FrameInfoPanel : public QWidget
{
  public:
    FrameInfoPanel(IconName icon, QWidget *parent) : QWidget(parent), m_icon(icon) {}
    // Set by arrange once the label exists. paintEvent reads its position to place the badge, so
    // the two move together when the label wraps to more lines.
    QPointer<QLabel> label;

  protected:
    void paintEvent(QPaintEvent *) override
    {
        const style::Theme &theme = style::Theme::current();
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.fillRect(rect(), style::withOpacity(Qt::black, theme.isDark() ? 0.6 : 0.4));
        // The circle's centre lies 24 + 80 above the label. A label top of 300 gives a centre at
        // 196 and a circle from 116 to 276, 24 clear of the label. Without a label, the 104 added
        // here cancels the 104 taken off below, which centres the circle in the panel's height.
        const qreal labelTop = label ? label->geometry().top() : height() / 2.0 + 104;
        const QPointF centre(width() / 2.0, labelTop - 24 - 80);
        painter.setPen(QPen(style::withOpacity(Qt::white, 0.35), 1.5));
        painter.setBrush(style::withOpacity(Qt::white, 0.12));
        painter.drawEllipse(centre, 80, 80);
        paintIcon(painter, m_icon, QRectF(centre.x() - 40, centre.y() - 40, 80, 80), Qt::white);
    }

  private:
    IconName m_icon;
};

// The header of the mobile layout without a heading: the icon in a circle of 88 on the band.
class FrameIconBadge : public QWidget
{
  public:
    FrameIconBadge(IconName icon, QWidget *parent) : QWidget(parent), m_icon(icon) { setFixedSize(88, 88); }
    // Replaced through setBadgeForeground, which also asks for the repaint; assigning it alone
    // does not redraw the badge.
    QColor foreground = Qt::white;

  protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(style::withOpacity(foreground, 0.35), 1.5));
        painter.setBrush(style::withOpacity(foreground, 0.18));
        // The inset of 1 keeps the 1.5 wide outline inside the widget, where it would otherwise be
        // clipped at the edge.
        painter.drawEllipse(QRectF(rect()).adjusted(1, 1, -1, -1));
        // 22 on each side centres the icon of 44 in the 88: 22 + 44 + 22.
        paintIcon(painter, m_icon, QRectF(22, 22, 44, 44), foreground);
    }

  private:
    IconName m_icon;
};

QScrollArea *frameScroll(QWidget *parent)
{
    auto *scroll = new QScrollArea(parent);
    // The form's fields and buttons take the keyboard; the frame scrolling them never does.
    scroll->setFocusPolicy(Qt::NoFocus);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    // The viewport stays unpainted so that what lies behind the scroll area shows through.
    scroll->viewport()->setAutoFillBackground(false);
    return scroll;
}

} // namespace

AuthFormFrame::AuthFormFrame(Look look, QWidget *parent) : QWidget(parent), m_look(look) {}

// The cast holds because arrange stores nothing but an AuthFormCard in m_card. Null in the desktop
// layout and before the first arrange.
AuthFormCard *AuthFormFrame::card() const
{
    return static_cast<AuthFormCard *>(m_card.data());
}

// The form must not be null. The order matters: first the form is taken out, then the old layout
// and children are deleted, then the new ones are built, shown and sized. Calling it again with
// the same `mobile` value rebuilds everything as well.
void AuthFormFrame::arrange(QWidget *form, bool mobile)
{
    m_mobile = mobile;
    // Keep the form (and what is typed in it) while the old layout goes.
    form->setParent(parentWidget());
    form->hide();
    // A widget holds one layout at a time, so the old one must go before a new one can be
    // installed. Deleting it leaves the widgets it arranged alive; the loop below removes those.
    delete layout();
    for (QWidget *child : findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
        delete child;

    // Created without a parent: setWidget on the scroll area takes ownership in both branches.
    auto *inner = new QWidget;
    inner->setAutoFillBackground(false);
    if (!mobile) {
        auto *row = new QHBoxLayout(this);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(0);
        auto *info = new FrameInfoPanel(m_look.icon, this);
        auto *infoColumn = new QVBoxLayout(info);
        infoColumn->setContentsMargins(16, 16, 16, 24);
        infoColumn->addStretch(1);
        // Room for the badge, which is painted and not a widget the layout knows of: 160 for the
        // circle and 24 for the gap above the label.
        infoColumn->addSpacing(160 + 24);
        m_panelLabel = frameLabel(info, m_look.wrapTitles);
        m_panelLabel->setAlignment(Qt::AlignHCenter);
        info->label = m_panelLabel;
        infoColumn->addWidget(m_panelLabel);
        infoColumn->addStretch(1);
        if (m_look.footers) {
            m_desktopFooter = frameLabel(info, false);
            m_desktopFooter->setAlignment(Qt::AlignHCenter);
            infoColumn->addWidget(m_desktopFooter);
        }
        // The panel and the form side share the width 4 to 6, so a frame of 1000 gives about 400
        // and 600 as far as the minimum sizes allow.
        row->addWidget(info, 4);

        auto *right = new QWidget(this);
        right->setObjectName(QStringLiteral("desktopFormPanel"));
        right->setAutoFillBackground(true);
        // Remembered for setSurface, which colours this panel through its palette; the auto-fill
        // above makes that colour visible.
        m_surface = right;
        auto *scroll = frameScroll(right);
        auto *centre = new QHBoxLayout(inner);
        centre->setContentsMargins(m_look.desktopMargin, 72, m_look.desktopMargin, 32);
        auto *column = new QWidget(inner);
        column->setMaximumWidth(420);
        auto *columnLayout = new QVBoxLayout(column);
        columnLayout->setContentsMargins(0, 0, 0, 0);
        columnLayout->setSpacing(0);
        // Together with the stretch at the end, this centres the column vertically while the
        // window is taller than the form.
        columnLayout->addStretch(1);
        m_desktopTitle = frameLabel(column, m_look.wrapTitles);
        columnLayout->addWidget(m_desktopTitle);
        columnLayout->addSpacing(8);
        m_desktopSubtitle = frameLabel(column, true);
        columnLayout->addWidget(m_desktopSubtitle);
        columnLayout->addSpacing(24);
        form->setParent(column);
        columnLayout->addWidget(form);
        columnLayout->addStretch(1);
        centre->addWidget(column, 1);
        scroll->setWidget(inner);
        // Repeated because setWidget switches the filling on; the panel's surface colour is to
        // show through.
        inner->setAutoFillBackground(false);
        auto *rightLayout = new QVBoxLayout(right);
        rightLayout->setContentsMargins(0, 0, 0, 0);
        rightLayout->addWidget(scroll);
        row->addWidget(right, 6);
    } else {
        // The scrolled part starts below the page's corner buttons, so the card never passes under them
        // as the form scrolls, and the header stands clear of them.
        auto *layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, AuthToolbarButton::cornerRowBottom, 0, 0);
        auto *scroll = frameScroll(this);
        auto *column = new QVBoxLayout(inner);
        column->setContentsMargins(0, 0, 0, 24);
        column->setSpacing(0);
        column->addSpacing(8);
        if (m_look.mobileHeading) {
            m_mobileHeading = frameLabel(inner, false);
            m_mobileHeading->setAlignment(Qt::AlignHCenter);
            column->addWidget(m_mobileHeading);
            column->addSpacing(6);
            m_mobileSubheading = frameLabel(inner, true);
            m_mobileSubheading->setAlignment(Qt::AlignHCenter);
            column->addWidget(m_mobileSubheading);
        } else {
            auto *badge = new FrameIconBadge(m_look.icon, inner);
            // Kept as a plain QWidget pointer, since the badge class is local to this source file.
            m_badge = badge;
            column->addWidget(badge, 0, Qt::AlignHCenter);
        }
        column->addSpacing(20);
        auto *card = new AuthFormCard(QString(), QString(), form, inner);
        m_card = card;
        // Centred by stretches rather than by an alignment: the column then asks the card for its height
        // at the card's own width, not at the column's (wider) one, and gives it all of that height.
        auto *cardRow = new QHBoxLayout;
        cardRow->setContentsMargins(0, 0, 0, 0);
        cardRow->addStretch(1);
        cardRow->addWidget(card);
        cardRow->addStretch(1);
        column->addLayout(cardRow);
        if (m_look.footers) {
            column->addSpacing(16);
            m_mobileFooter = frameLabel(inner, false);
            m_mobileFooter->setAlignment(Qt::AlignHCenter);
            column->addWidget(m_mobileFooter);
        }
        column->addStretch(1);
        scroll->setWidget(inner);
        // setWidget fills the widget's background; the band and the page colour must show through.
        inner->setAutoFillBackground(false);
        layout->addWidget(scroll);
    }
    // Reparenting hides a widget, and the form was hidden above as well, so it has to be shown
    // explicitly.
    form->show();
    // Children added to a parent that is already visible stay hidden until they are shown.
    for (QWidget *child : findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
        child->show();
    // The frame fills its parent. This comes before the card is sized, because the card's width is
    // worked out from the frame's.
    if (parentWidget())
        setGeometry(parentWidget()->rect());
    // Needed besides resizeEvent: a rebuild at an unchanged size brings no resize event, and the
    // new card would keep its own width.
    if (m_card)
        m_card->setFixedWidth(AuthFormCard::cardWidth(width()));
    show();
}

void AuthFormFrame::setSurface(const QColor &color)
{
    // The mobile layout has no such panel, so there the call does nothing and the colour is not
    // remembered for later.
    if (!m_surface)
        return;
    QPalette palette = m_surface->palette();
    palette.setColor(QPalette::Window, color);
    m_surface->setPalette(palette);
}

void AuthFormFrame::setBadgeForeground(const QColor &color)
{
    // m_badge is set from a FrameIconBadge alone, which makes the cast valid. It is null in the
    // desktop layout and under a mobile heading.
    if (auto *badge = static_cast<FrameIconBadge *>(m_badge.data())) {
        badge->foreground = color;
        badge->update();
    }
}

void AuthFormFrame::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    if (m_card)
        m_card->setFixedWidth(AuthFormCard::cardWidth(width()));
}

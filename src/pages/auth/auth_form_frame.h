#pragma once

#include "widgets/icon.h"

#include <QColor>
#include <QPointer>
#include <QWidget>

class AuthFormCard;
class QLabel;

// The frame the sign-in page and the account forms lay their form out in, in one of two layouts.
// Desktop: on the left a dark veil over the page's backdrop with a round badge (160 across, the icon at 80)
// 24 above a large label, and on the right, on the surface colour, a scrolling column at most 420 wide with
// the title, the subtitle and the form. Mobile: a header on the band (a heading with a line under it, or
// the icon in a circle of 88) over the card that holds the title, the subtitle and the form. The form
// widget is handed in and moved between the layouts, so what is typed in it stays.
class AuthFormFrame : public QWidget
{
    Q_OBJECT

  public:
    struct Look
    {
        IconName icon = Icons::security;
        // The desktop column's margin on either side.
        int desktopMargin = 24;
        // The desktop title and the panel's label wrap (else each stays on one line).
        bool wrapTitles = true;
        // The mobile header is a heading with a line under it (else the icon in a circle).
        bool mobileHeading = false;
        // A footer line at the foot of the desktop panel and under the mobile card.
        bool footers = false;
    };

    AuthFormFrame(Look look, QWidget *parent);

    // Lays the frame out anew around `form`. Its parent widget holds the form while the old layout goes.
    void arrange(QWidget *form, bool mobile);
    bool isMobile() const { return m_mobile; }

    // The labels of the layout shown; those of the other layout, or of rows the look has not, are null.
    QLabel *desktopTitle() const { return m_desktopTitle; }
    QLabel *desktopSubtitle() const { return m_desktopSubtitle; }
    QLabel *panelLabel() const { return m_panelLabel; }
    QLabel *desktopFooter() const { return m_desktopFooter; }
    QLabel *mobileHeading() const { return m_mobileHeading; }
    QLabel *mobileSubheading() const { return m_mobileSubheading; }
    QLabel *mobileFooter() const { return m_mobileFooter; }
    AuthFormCard *card() const;

    // The colour behind the desktop column.
    void setSurface(const QColor &color);
    // The colour of the mobile icon circle's outline and icon.
    void setBadgeForeground(const QColor &color);

  protected:
    void resizeEvent(QResizeEvent *event) override;

  private:
    Look m_look;
    bool m_mobile = false;
    QPointer<QWidget> m_surface;
    QPointer<QLabel> m_desktopTitle;
    QPointer<QLabel> m_desktopSubtitle;
    QPointer<QLabel> m_panelLabel;
    QPointer<QLabel> m_desktopFooter;
    QPointer<QLabel> m_mobileHeading;
    QPointer<QLabel> m_mobileSubheading;
    QPointer<QLabel> m_mobileFooter;
    QPointer<QWidget> m_badge;
    QPointer<QWidget> m_card;
};

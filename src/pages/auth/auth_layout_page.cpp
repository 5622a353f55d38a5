/*
 * Turns resize and language events into calls of the subclass's layout hooks, keeping background
 * and frame at the page's size.
 */
#include "pages/auth/auth_layout_page.h"

#include "pages/auth/auth_form_frame.h"
#include "pages/auth/auth_page_kit.h"

#include <QEvent>
#include <QResizeEvent>

void AuthLayoutPage::applyLayout(bool mobile)
{
    // m_layoutBuilt lets the first call through: m_mobile starts false, so a wide first size would
    // otherwise count as already arranged.
    if (m_layoutBuilt && mobile == m_mobile)
        return;
    m_layoutBuilt = true;
    m_mobile = mobile;
    m_background->setMobile(mobile);
    arrange(mobile);
    applyTexts();
    placeOverlays();
}

void AuthLayoutPage::resizeEvent(QResizeEvent *event)
{
    RoutedPage::resizeEvent(event);
    m_background->setGeometry(rect());
    applyLayout(width() <= mobileWidth);
    m_frame->setGeometry(rect());
    placeOverlays();
}

void AuthLayoutPage::changeEvent(QEvent *event)
{
    RoutedPage::changeEvent(event);
    if (event->type() == QEvent::LanguageChange)
        applyTexts();
}

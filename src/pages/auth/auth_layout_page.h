#pragma once

#include "pages/auth/panel_login_success.h"

class AuthFormFrame;
class AuthPageBackground;
class QEvent;
class QResizeEvent;

// The layout the sign-in page and the account-form pages share: the background and the frame fill the
// page, which takes the mobile arrangement at mobileWidth and below. A change of arrangement runs
// arrange(), then applyTexts() and placeOverlays(); every resize places the overlays again, and a
// language change applies the texts.
class AuthLayoutPage : public RoutedPage
{
    Q_OBJECT

  public:
    static constexpr int mobileWidth = 600;

    using RoutedPage::RoutedPage;

    bool isMobileLayout() const { return m_mobile; }

  protected:
    // Takes the arrangement; nothing when it is already the one taken.
    void applyLayout(bool mobile);
    // The page's own part of an arrangement: its toolbar, gaps and the frame's content.
    virtual void arrange(bool mobile) = 0;
    virtual void applyTexts() = 0;
    virtual void placeOverlays() = 0;

    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;

    // Made by the page in its constructor, before the first arrangement.
    AuthPageBackground *m_background = nullptr;
    AuthFormFrame *m_frame = nullptr;

  private:
    bool m_mobile = false;
    bool m_layoutBuilt = false;
};

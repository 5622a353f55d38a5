#pragma once

#include "common/store/subscription.h"
#include "widgets/icon.h"

#include <QColor>
#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QWidget>
#include <functional>
#include <optional>
#include <vector>

namespace store {
class Store;
} // namespace store

class AuthToolbarButton;
class QHBoxLayout;

// One row of a toolbar menu.
struct AuthMenuEntry
{
    enum class Kind { item, divider, toggle, link };

    Kind kind = Kind::item;
    // What choosing the entry yields (items and links).
    QString value{};
    QString title{};
    std::optional<IconName> icon{};
    // Marked: a check mark and the title in the primary colour, bold.
    bool marked = false;
    // A toggle row's switch position.
    bool on = false;
};

// The card of a toolbar menu: 48-high rows, dividers 1 high, corner radius 16. Choosing an item or a
// link closes the menu with its value; pressing a toggle row flips it, reports the new state through
// onToggle and closes the menu.
class AuthToolbarMenu : public QWidget
{
    Q_OBJECT

  public:
    static constexpr int rowHeight = 48;

    AuthToolbarMenu(std::vector<AuthMenuEntry> entries, bool checkAtStart, QWidget *parent = nullptr);

    const std::vector<AuthMenuEntry> &entries() const { return m_entries; }
    QRect entryRect(int index) const;
    // Chooses the entry as a click would.
    void activate(int index);

    std::function<void(bool)> onToggle;

    QSize sizeHint() const override;

  Q_SIGNALS:
    void chosen(const QString &value);

  protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

  private:
    int entryAt(const QPoint &pos) const;
    int entryHeight(const AuthMenuEntry &entry) const;
    void close(const QVariant &value);

    std::vector<AuthMenuEntry> m_entries;
    bool m_checkAtStart;
    int m_hover = -1;
};

// What the toolbar opens beyond the settings it writes itself; an empty hook shows the fallback.
struct LoginToolbarHooks
{
    // The theme settings view (a side sheet, 350 wide, or a page on the mobile view).
    std::function<void(QWidget *context)> openThemeSettings;
    // The customer-service chat named by the remote configuration; without it the help text shows as a
    // message.
    std::function<void(QWidget *context)> openCustomerService;
};
LoginToolbarHooks &loginToolbarHooks();

// The row of round buttons in the sign-in page's top-left corner: language, theme, and customer
// service when the remote configuration names a channel.
class LoginPageToolbar : public QWidget
{
    Q_OBJECT

  public:
    // The supported locales in menu order.
    static const QStringList &supportedLocales();
    // The name of a locale tag: the current catalogue's, else the English one, else the tag itself.
    static QString localeLabel(const QString &tag);

    LoginPageToolbar(store::Store &store, bool desktop, QWidget *parent = nullptr);
    ~LoginPageToolbar() override;

    void setDesktop(bool desktop);
    // The colour of the icons on the mobile header band.
    void setMobileForeground(QColor color, bool lightBand);

    AuthToolbarButton *languageButton() const { return m_language; }
    AuthToolbarButton *themeButton() const { return m_theme; }
    // Null while no customer-service channel is configured.
    AuthToolbarButton *customerServiceButton() const { return m_customerService; }
    // The menu on screen, or null.
    AuthToolbarMenu *openMenu() const { return m_menu; }

    // The menus as the buttons open them.
    std::vector<AuthMenuEntry> languageEntries() const;
    std::vector<AuthMenuEntry> themeEntries() const;
    void openLanguageMenu();
    void openThemeMenu();
    // Acts on a menu choice as the menus do.
    void chooseLanguage(const QString &value);
    void chooseTheme(const QString &value);

  private:
    void refreshLanguage();
    void refreshTheme();
    void refreshCustomerService();
    void showMenu(AuthToolbarButton *button, AuthToolbarMenu *menu, std::function<void(QString)> onChosen);

    store::Store &m_store;
    bool m_desktop;
    QColor m_mobileForeground = Qt::white;
    bool m_lightBand = true;
    QHBoxLayout *m_row = nullptr;
    AuthToolbarButton *m_language = nullptr;
    AuthToolbarButton *m_theme = nullptr;
    QPointer<AuthToolbarButton> m_customerService;
    QPointer<QWidget> m_customerGap;
    QPointer<AuthToolbarMenu> m_menu;
    std::vector<store::Subscription> m_subscriptions;
};

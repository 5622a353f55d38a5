#pragma once

#include "providers/landing_proxy_store.h"
#include "widgets/sheet.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>
#include <vector>

namespace store {
class Store;
}
class AuthPasswordField;
class OutlinedTextField;
class QAbstractButton;
class QComboBox;
class QLabel;
class QStackedWidget;
class QVBoxLayout;

// The chain-proxy list's width as a side sheet.
inline constexpr int landingProxySheetWidth = 400;

// What the chain-proxy list works with; tests replace them.
struct LandingProxyServices
{
    std::function<QCoro::Task<LandingProxyLoad>()> load;
    std::function<QCoro::Task<bool>(LandingProxyStore)> save;
    // Applies the current profile again with the new choice.
    std::function<QCoro::Task<>()> restartCore;
    // Opens the edit page for the item (none: a new one); the item it closed with, or nothing.
    std::function<QCoro::Task<std::optional<LandingProxyData>>(QWidget *anchor, std::optional<LandingProxyData>)>
        edit;
    // Asks whether to delete the item named `name`.
    std::function<QCoro::Task<bool>(QWidget *anchor, QString name)> confirmDelete;
};

// The secure preferences, the core action of `store`, the edit page as a side sheet and the dialog.
LandingProxyServices defaultLandingProxyServices(store::Store &store);

// One item of the list: an outlined card (primary and thicker when active) with the link icon, the title,
// the protocol, address and port, the "In use" badge, a menu with Edit and Delete, and Enable or Disable.
class LandingProxyCard : public QWidget
{
    Q_OBJECT

  public:
    LandingProxyCard(const LandingProxyData &item, bool active, QWidget *parent = nullptr);

    const LandingProxyData &item() const { return m_item; }
    bool isActive() const { return m_active; }
    QLabel *titleLabel() const { return m_title; }
    QLabel *subtitleLabel() const { return m_subtitle; }
    // Null unless active.
    QLabel *badge() const { return m_badge; }
    QAbstractButton *toggleButton() const { return m_toggle; }
    QAbstractButton *menuButton() const { return m_menu; }

  Q_SIGNALS:
    void activateRequested();
    void editRequested();
    void deleteRequested();

  protected:
    void paintEvent(QPaintEvent *event) override;

  private:
    LandingProxyData m_item;
    bool m_active = false;
    QLabel *m_title = nullptr;
    QLabel *m_subtitle = nullptr;
    QLabel *m_badge = nullptr;
    QAbstractButton *m_toggle = nullptr;
    QAbstractButton *m_menu = nullptr;
};

// The chain-proxy list: loads the stored list, then shows the empty state or the information banner and
// one card per item. Enabling, disabling and deleting the active item restart the core (one restart at a
// time: a tap during a restart waits for it); adding and editing do not.
class LandingProxyView : public QWidget
{
    Q_OBJECT

  public:
    LandingProxyView(LandingProxyServices services, QWidget *parent = nullptr);
    ~LandingProxyView() override;

    QCoro::Task<> load();
    QCoro::Task<> handleActivate(QString id);
    QCoro::Task<> handleAdd();
    QCoro::Task<> handleEdit(QString id);
    QCoro::Task<> handleDelete(QString id);

    const LandingProxyStore &landingStore() const { return m_store; }
    bool isLoading() const { return m_loading; }
    // The stored value could not be read; it stays stored until a new list is saved.
    bool hasFailed() const { return m_failed; }
    // The app bar's Add action (what goes into the bar, and its button); hidden while loading.
    QWidget *addAction() const { return m_addAction; }
    QAbstractButton *addButton() const { return m_add; }
    std::vector<LandingProxyCard *> cards() const;
    // The widget the body shows now: the spinner, the failure, the empty state or the list.
    QWidget *currentBody() const;
    QWidget *emptyState() const { return m_empty; }
    QWidget *failureState() const { return m_failure; }
    QWidget *banner() const { return m_banner; }

  Q_SIGNALS:
    // After every redraw of the list.
    void changed();

  private:
    void rebuild();
    QCoro::Task<> save();

    LandingProxyServices m_services;
    LandingProxyStore m_store;
    bool m_loading = true;
    bool m_failed = false;
    QWidget *m_addAction = nullptr;
    QAbstractButton *m_add = nullptr;
    QStackedWidget *m_stack = nullptr;
    QWidget *m_busy = nullptr;
    QWidget *m_failure = nullptr;
    QWidget *m_empty = nullptr;
    QWidget *m_listPage = nullptr;
    QWidget *m_banner = nullptr;
    QVBoxLayout *m_cards = nullptr;
};

// The list framed for `type` (the builder of showExtend), its Add action in the bar.
QWidget *buildLandingProxyView(SheetType type, LandingProxyServices services);
// Opens the list as a side sheet 400 wide over a blurred backdrop (a page in the mobile view).
QCoro::Task<> openLandingProxyView(QWidget *anchor, store::Store &store);

// The add and edit page of one landing proxy. Save closes it with the new item once every field passes.
class LandingProxyEditPage : public QWidget
{
    Q_OBJECT

  public:
    explicit LandingProxyEditPage(std::optional<LandingProxyData> item, QWidget *parent = nullptr);

    bool isEditing() const { return m_original.has_value(); }
    QString title() const;
    // The item the fields make, or nothing (with the messages shown) while a rule fails.
    std::optional<LandingProxyData> submit();
    // Saves: closes the sheet or page holding it with the item when every rule passes.
    void handleSave();

    // Checks of the server and port fields, given the text as typed.
    static std::optional<QString> validateServer(const QString &text);
    static std::optional<QString> validatePort(const QString &text);

    OutlinedTextField *nameField() const { return m_name; }
    QComboBox *protocolBox() const { return m_protocol; }
    OutlinedTextField *serverField() const { return m_server; }
    OutlinedTextField *portField() const { return m_port; }
    OutlinedTextField *usernameField() const { return m_username; }
    AuthPasswordField *passwordField() const { return m_password; }
    QAbstractButton *saveButton() const { return m_save; }

  private:
    std::optional<LandingProxyData> m_original;
    OutlinedTextField *m_name = nullptr;
    QComboBox *m_protocol = nullptr;
    OutlinedTextField *m_server = nullptr;
    OutlinedTextField *m_port = nullptr;
    OutlinedTextField *m_username = nullptr;
    AuthPasswordField *m_password = nullptr;
    QAbstractButton *m_save = nullptr;
};

// The edit page framed for `type`, its Save action in the bar.
QWidget *buildLandingProxyEditPage(SheetType type, std::optional<LandingProxyData> item);

// The start page's chain-proxy tile: a card one tile row high with the title and a chevron; a tap opens
// the list.
class LandingProxyButton : public QWidget
{
    Q_OBJECT

  public:
    LandingProxyButton(store::Store &store, QWidget *parent = nullptr);

    // What a tap does.
    QCoro::Task<> open();
    QWidget *card() const { return m_card; }

    QSize sizeHint() const override;

  private:
    store::Store &m_store;
    QWidget *m_card = nullptr;
};

// The tile for the start page's Feature panel, over the application's store.
QWidget *createLandingProxyTile(QWidget *parent = nullptr);

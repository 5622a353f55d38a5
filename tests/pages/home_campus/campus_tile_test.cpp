// The campus-network tile: what it shows, the confirmation before turning the mode on, the result message
// that closes itself, and the line picker.
#include "common/preferences.h"
#include "l10n/app_locale.h"
#include "l10n/app_localizations.h"
#include "models/remote_config.h"
#include "pages/home/campus_network_tile.h"
#include "providers/config.h"
#include "state.h"
#include "support/run_task.h"
#include "widgets/dialog_text_button.h"
#include "widgets/list_item_controls.h"
#include "widgets/modal_route.h"
#include "widgets/widget_fixture.h"

#include <QLabel>
#include <QNetworkAccessManager>
#include <QScrollArea>
#include <QScrollBar>
#include <memory>

using namespace std::chrono_literals;

namespace {

// Members are built in the order they are declared and destroyed in reverse, so the window and the
// tile in it go before the services, the global state and the store they use. Keep `window` after
// those when adding members. The tests see the tile's work through three traces: the dialog on top
// of the window, `restarts` and `toasts`.
class CampusTileTest : public WidgetTest
{
  protected:
    CampusTileTest()
    {
        AppLocalizations::load(AppLocale{QStringLiteral("en"), {}, {}});
        global.setContainer(&store);
        global.presenter().hasNavigator = [] { return true; };
        global.presenter().notify = [this](const QString &text) { toasts.append(text); };
        // The preferences outlast a single test, so host records left by an earlier one are
        // removed before the tile is made.
        testsupport::run(preferences().remove(QString::fromLatin1(campus::managedHostsKey)));
        testsupport::run(preferences().remove(QString::fromLatin1(campus::replacedHostsKey)));
        // The listeners do nothing. Held in `keep`, they leave both settings listened to for as
        // long as the fixture lives.
        keep.push_back(store.listen(patchClashConfigProvider, [](const auto *, const auto &) {}));
        keep.push_back(store.listen(overrideDnsProvider, [](const auto *, const auto &) {}));
        remote.campusHosts = {QStringLiteral("127.0.0.1 node.example.com")};
        window.resize(600, 500);
        tile = new CampusNetworkTile(store, &window);
        tile->setGeometry(16, 16, 280, tile->height());
        window.show();
        advance(20ms);
    }

    // Writes both settings straight into the store, past the tile: no question is asked and
    // `restarts` does not move, so a later count belongs to the tile alone.
    void setMode(bool on)
    {
        store.notifier(patchClashConfigProvider).update([on](ClashConfig config) {
            config.dns.useHosts = on;
            return config;
        });
        store.notifier(overrideDnsProvider).setValue(on);
    }

    // Looked up anew at each call, and null when nothing is open. Once one dialog has closed, the
    // same call gives the next, so don't keep its result across an `advance`.
    ModalRoute *dialog() { return ModalRoute::topmost(&window); }
    void press(const QString &label)
    {
        // A failed assertion here leaves this helper, not the test that called it.
        ModalRoute *route = dialog();
        ASSERT_TRUE(route);
        for (auto *button : route->findChildren<DialogTextButton *>()) {
            if (button->text() == label) {
                button->click();
                // Gives the closing dialog time to leave, so that a later `dialog()` doesn't find
                // it again.
                advance(300ms);
                return;
            }
        }
        FAIL() << "no button " << label.toStdString();
    }
    QStringList labelsOf(ModalRoute *route)
    {
        QStringList texts;
        for (auto *label : route->findChildren<QLabel *>())
            texts << label->text();
        return texts;
    }
    // Lets the mode's work (preferences on their own thread) finish; the bound is only a backstop.
    bool settle(const std::function<bool()> &condition)
    {
        return testsupport::runUntil(condition, 20s);
    }

    store::Store store;
    GlobalState global;
    GlobalStateOverride useGlobal{global};
    std::vector<store::Subscription> keep;
    QStringList toasts;
    RemoteConfig remote;
    int restarts = 0;
    QNetworkAccessManager client;
    // The lambdas read `client` and `remote` when they are called, so the hosts the constructor
    // puts into `remote` after this member is built are still seen.
    campus::ServicesOverride useServices{campus::Services{
        .resolvers = {},
        .client = [this]() -> QNetworkAccessManager & { return client; },
        .remoteConfig = [this]() -> QCoro::Task<RemoteConfig> { co_return remote; },
        .coreConfig = {},
        .restartCore = [this](store::Store &) -> QCoro::Task<> {
            // Counting is all a restart does here; the tests read it as the sign that a change was
            // applied.
            ++restarts;
            co_return;
        },
        .updateProfile = {},
    }};
    QWidget window;
    CampusNetworkTile *tile = nullptr;
};

TEST_F(CampusTileTest, TheChipAndTheSwitchFollowTheSettings)
{
    EXPECT_FALSE(tile->lineChip()->isVisible());
    EXPECT_FALSE(tile->toggle()->value());

    store.notifier(campusOperatorProvider).setValue(CampusOperator::telecom);
    EXPECT_TRUE(tile->lineChip()->isVisible());
    EXPECT_EQ(tile->lineChip()->accessibleName(), QStringLiteral("Line 1"));

    setMode(true);
    EXPECT_TRUE(tile->toggle()->value());
    // Only both switches together are the mode.
    store.notifier(overrideDnsProvider).setValue(false);
    EXPECT_FALSE(tile->toggle()->value());
}

TEST_F(CampusTileTest, TurningOnAsksFirstAndTheResultClosesItself)
{
    // The signal is emitted directly, as the switch would on a click, so what the switch shows
    // afterwards comes from the settings.
    Q_EMIT tile->toggle()->toggled(true);
    advance(300ms);
    ASSERT_TRUE(dialog());
    EXPECT_TRUE(labelsOf(dialog()).contains(appLocalizations().campusNetworkNote()));
    press(QStringLiteral("Cancel"));
    advance(300ms);
    EXPECT_EQ(dialog(), nullptr);
    EXPECT_FALSE(campus::isModeOn(store));
    EXPECT_EQ(restarts, 0);

    Q_EMIT tile->toggle()->toggled(true);
    advance(300ms);
    press(QStringLiteral("Confirm"));
    // The question has already gone, since `press` waited for it, and the mode's work is still
    // running. The next dialog to appear is therefore the result.
    ASSERT_TRUE(settle([&] { return dialog() != nullptr; }));
    EXPECT_EQ(restarts, 1);
    EXPECT_TRUE(tile->toggle()->value());
    EXPECT_TRUE(labelsOf(dialog()).contains(QStringLiteral("Campus network mode enabled and effective")));
    EXPECT_FALSE(dialog()->isDismissible());
    // The message is still there after 1800 ms and gone after 2400 ms, so its own closing falls
    // between the two.
    advance(1800ms);
    EXPECT_NE(dialog(), nullptr);
    advance(600ms);
    EXPECT_EQ(dialog(), nullptr);

    // Off needs no confirmation.
    Q_EMIT tile->toggle()->toggled(false);
    // The second restart is the one for turning off; the first came from turning on.
    ASSERT_TRUE(settle([&] { return restarts == 2; }));
    EXPECT_FALSE(tile->toggle()->value());
    EXPECT_TRUE(toasts.isEmpty());
}

// The warning is shown whole in every language, the dialog as tall as its text: no scroll bar that
// narrows it into more lines than the dialog made room for.
TEST_F(CampusTileTest, TheConfirmationShowsItsWholeWarningInEveryLanguage)
{
    window.resize(1100, 720);
    for (const AppLocale &locale : supportedLocales()) {
        SCOPED_TRACE(locale.name().toStdString());
        AppLocalizations::load(locale);
        // The fonts go with the language, because they decide how wide the text runs and so how
        // many lines it takes.
        style::ThemeData theme;
        theme.scriptFamilies = style::scriptFontFamilies(locale.name());
        style::Theme::current().setData(theme);
        auto asking = CampusNetworkTile::confirmEnabling(&window);
        advance(300ms);
        ASSERT_TRUE(dialog());
        auto *note = dialog()->findChild<QLabel *>(QStringLiteral("campusNetworkNote"));
        ASSERT_NE(note, nullptr);
        auto *scroll = dialog()->findChild<QScrollArea *>();
        ASSERT_NE(scroll, nullptr);
        EXPECT_FALSE(scroll->verticalScrollBar()->isVisible());
        // A range of zero means the content fits its viewport, which a hidden bar alone would not
        // prove.
        EXPECT_EQ(scroll->verticalScrollBar()->maximum(), 0);
        EXPECT_GE(note->height(), note->heightForWidth(note->width()));
        dialog()->maybeDismiss();
        advance(300ms);
    }
    AppLocalizations::load(AppLocale{QStringLiteral("en"), {}, {}});
}

TEST_F(CampusTileTest, AnotherLineAppliesLaterWhileOffAndAtOnceWhileOn)
{
    auto picking = tile->pickOperator();
    advance(300ms);
    ASSERT_TRUE(dialog());
    EXPECT_TRUE(labelsOf(dialog()).contains(appLocalizations().campusOperatorSelectHint()));
    QList<QWidget *> rows = dialog()->findChildren<QWidget *>(QStringLiteral("campusOperatorRow"));
    ASSERT_EQ(rows.size(), 4);
    EXPECT_EQ(rows[0]->accessibleName(), QStringLiteral("Auto"));
    input::click(rows[2]);
    advance(300ms);
    EXPECT_EQ(store.read(campusOperatorProvider), CampusOperator::unicom);
    ASSERT_TRUE(dialog());
    EXPECT_TRUE(labelsOf(dialog()).contains(appLocalizations().campusOperatorSwitchAppliedLater(QStringLiteral("Line 2"))));
    EXPECT_EQ(restarts, 0);
    // Lets the message close itself, so that the next `dialog()` finds the new picker.
    advance(2500ms);

    setMode(true);
    auto again = tile->pickOperator();
    advance(300ms);
    rows = dialog()->findChildren<QWidget *>(QStringLiteral("campusOperatorRow"));
    ASSERT_EQ(rows.size(), 4);
    input::click(rows[3]);
    // The restart can come before the task ends. Waiting for both means the check for a message
    // below runs after the picker has finished its work.
    ASSERT_TRUE(settle([&] { return restarts == 1 && again.isReady(); }));
    EXPECT_EQ(store.read(campusOperatorProvider), CampusOperator::mobile);
    // The mode stays on under the new line: no message says it was turned on.
    advance(300ms);
    EXPECT_EQ(dialog(), nullptr);
}

TEST_F(CampusTileTest, ALongPressOnTheSwitchOpensThePickerAndFlipsNothing)
{
    input::press(tile->toggle());
    // Too short for a long press; with the 400 ms that follow, the hold reaches 700 ms and the
    // picker opens.
    advance(300ms);
    EXPECT_EQ(dialog(), nullptr);
    advance(400ms);
    ASSERT_TRUE(dialog());
    EXPECT_EQ(dialog()->findChildren<QWidget *>(QStringLiteral("campusOperatorRow")).size(), 4);
    // The release that ends a long press must not count as a click, which would ask for the
    // confirmation.
    input::release(tile->toggle());
    advance(300ms);
    // Still the picker on top, no confirmation behind it.
    EXPECT_EQ(dialog()->findChildren<QWidget *>(QStringLiteral("campusOperatorRow")).size(), 4);
    // The confirmation has text buttons and the picker has none, so zero shows which of them is on
    // top.
    EXPECT_EQ(ModalRoute::topmost(&window)->findChildren<DialogTextButton *>().size(), 0);
    dialog()->maybeDismiss();
    advance(600ms);
    EXPECT_EQ(dialog(), nullptr);
    EXPECT_EQ(store.read(campusOperatorProvider), CampusOperator::automatic);
}

} // namespace

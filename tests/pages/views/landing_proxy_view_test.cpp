/*
 * Drives the landing proxy list and its edit page without real storage, core or dialogs. The
 * fixture hands the view a set of coroutine callbacks that read and write the fixture's own
 * fields. A test fills those fields, calls open(), acts through a click or a handle method, and
 * then checks both the recorded calls and what the cards show. The last two tests build the edit
 * page directly and never go through the callbacks.
 */
#include "common/color_scheme.h"
#include "pages/auth/auth_page_kit.h"
#include "pages/views/landing_proxy_view.h"
#include "support_ui/painted_controls.h"
#include "views_fixture.h"
#include "widgets/icon_button.h"
#include "widgets/outlined_text_field.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <deque>
#include <memory>

namespace {

// Fields not set here keep the struct's defaults, so two calls with the same arguments give equal
// items, which the whole-item comparisons below rely on.
LandingProxyData proxyItem(const char *id, const char *label, const char *ip, qint64 port = 1080)
{
    LandingProxyData item;
    item.id = QString::fromUtf8(id);
    item.label = QString::fromUtf8(label);
    item.ip = QString::fromUtf8(ip);
    item.port = port;
    return item;
}

// The list over an in-memory store: what was saved, how often the core restarted, the names asked about.
class LandingProxyViewTest : public ViewsTest
{
  protected:
    // Each callback captures the fixture, so a view made from them must not be used after the
    // fixture is gone. None of the bodies awaits anything, so QCoro, which starts tasks eagerly,
    // has run each one to its end when the call returns.
    LandingProxyServices services()
    {
        return LandingProxyServices{
            .load = [this]() -> QCoro::Task<LandingProxyLoad> { co_return LandingProxyLoad{stored, failed}; },
            .save = [this](LandingProxyStore list) -> QCoro::Task<bool> {
                // Copy first, then move: in the other order, stored would be filled from a list
                // already moved from.
                stored = list;
                saves.push_back(std::move(list));
                co_return true;
            },
            .restartCore = [this]() -> QCoro::Task<> {
                ++restarts;
                co_return;
            },
            .edit = [this](QWidget *, std::optional<LandingProxyData> item)
                -> QCoro::Task<std::optional<LandingProxyData>> {
                // Recorded before the answer is chosen, so a cancelled call counts too. An empty
                // optional here means the view asked for a new item.
                edited.push_back(item);
                // With no answer queued, the call acts like a page left without saving.
                if (editResults.empty())
                    co_return std::nullopt;
                // The answer is copied out before pop_front(), which destroys the element that
                // front() refers to.
                std::optional<LandingProxyData> result = editResults.front();
                editResults.pop_front();
                co_return result;
            },
            .confirmDelete = [this](QWidget *, QString name) -> QCoro::Task<bool> {
                // The name is kept whichever answer follows, so a refused delete can be checked as
                // well.
                deleteNames.push_back(name);
                co_return confirmDelete;
            },
        };
    }

    // Set stored and failed before calling this if the view is to load them. A second call
    // destroys the previous view, so references from an earlier call are dead from then on.
    LandingProxyView &open()
    {
        view = std::make_unique<LandingProxyView>(services());
        layOut(*view, {400, 720});
        return *view;
    }

    // Card by item id.
    LandingProxyCard *card(const char *id)
    {
        // Searches the view's present cards on each call, so tests ask again after a change
        // instead of keeping a pointer to a card that may have been replaced.
        for (LandingProxyCard *c : view->cards())
            if (c->item().id == QString::fromUtf8(id))
                return c;
        return nullptr;
    }

    // What load hands out, and what each save replaces, so a view opened later in the same test
    // would start from the last saved list.
    LandingProxyStore stored;
    bool failed = false;
    // One entry per save in order, so the size is the number of saves and back() is the latest.
    std::vector<LandingProxyStore> saves;
    int restarts = 0;
    std::vector<std::optional<LandingProxyData>> edited;
    // Answers for the edit callback, used up from the front, one per call.
    std::deque<std::optional<LandingProxyData>> editResults;
    std::vector<QString> deleteNames;
    bool confirmDelete = true;
    // Declared last and therefore destroyed first, while the fields its callbacks point at still
    // exist.
    std::unique_ptr<LandingProxyView> view;
};

TEST_F(LandingProxyViewTest, EnablingAnotherItemLeavesItTheOnlyActiveOneAndRestartsTheCore)
{
    stored = {.activeId = QStringLiteral("a"),
              .items = {proxyItem("a", "US", "10.0.0.1"), proxyItem("b", "JP", "10.0.0.2")}};
    LandingProxyView &list = open();
    ASSERT_EQ(list.cards().size(), 2u);
    EXPECT_TRUE(list.banner()->isVisible());
    ASSERT_NE(card("a")->badge(), nullptr);
    EXPECT_EQ(card("a")->toggleButton()->text(), QStringLiteral("Disable"));

    card("b")->toggleButton()->click();
    // A click returns no task to wait on, unlike handleDelete() and the other handlers passed to
    // run(), so time is advanced before the outcome is checked.
    advance(50ms);
    // Has to be an ASSERT, because back() on an empty vector is undefined.
    ASSERT_EQ(saves.size(), 1u);
    EXPECT_EQ(saves.back().activeId, QStringLiteral("b"));
    EXPECT_EQ(restarts, 1);
    EXPECT_NE(card("b")->badge(), nullptr);
    EXPECT_EQ(card("b")->badge()->text(), QStringLiteral("In use"));
    EXPECT_EQ(card("b")->toggleButton()->text(), QStringLiteral("Disable"));
    EXPECT_EQ(card("a")->badge(), nullptr);
    EXPECT_EQ(card("a")->toggleButton()->text(), QStringLiteral("Enable"));

    // Disable: nothing active, and the core applies the profile without the chain.
    card("b")->toggleButton()->click();
    advance(50ms);
    // Disabling leaves the optional itself empty; it does not store an empty string.
    EXPECT_FALSE(saves.back().activeId);
    EXPECT_EQ(restarts, 2);
    EXPECT_EQ(card("a")->badge(), nullptr);
    EXPECT_EQ(card("b")->badge(), nullptr);
}

// The information banner's words and icon read on it (4.5:1) at any seed, in light and in dark.
TEST_F(LandingProxyViewTest, TheBannersTextReadsOnItInEveryScheme)
{
    stored = {.activeId = QStringLiteral("a"), .items = {proxyItem("a", "US", "10.0.0.1")}};
    LandingProxyView &list = open();
    // The current theme is shared by the whole process, so a copy is kept to put back at the end.
    // The ASSERT below comes before the first change, and the EXPECT in the loop does not return
    // early, so the restore is always reached.
    const style::ThemeData saved = style::Theme::current().data();
    auto *text = list.banner()->findChild<QLabel *>();
    ASSERT_NE(text, nullptr);
    for (const QRgb seed : {fallbackSeedColor, QRgb(0xFF795548), QRgb(0xFF4CAF50), QRgb(0xFFFFC107)}) {
        for (const SchemeVariant variant : {SchemeVariant::tonalSpot, SchemeVariant::content,
                                            SchemeVariant::fidelity, SchemeVariant::vibrant}) {
            for (const Brightness brightness : {Brightness::light, Brightness::dark}) {
                SCOPED_TRACE(testing::Message() << std::hex << seed << std::dec << ", variant " << int(variant)
                                                << (brightness == Brightness::dark ? ", dark" : ", light"));
                style::ThemeData themed = saved;
                themed.colors = colorSchemeFromSeed(seed, variant, brightness);
                style::Theme::current().setData(themed);
                QImage painted(list.banner()->size(), QImage::Format_ARGB32_Premultiplied);
                // A new QImage holds undefined pixels. Filling it with the surface colour also
                // gives any translucent banner fill the right backdrop to blend with.
                painted.fill(themed.colors.surface);
                // Without DrawChildren the label and icon are left out, so the pixel sampled next
                // is background only.
                list.banner()->render(&painted, QPoint(), QRegion(), QWidget::DrawWindowBackground);
                const QColor fill = painted.pixelColor(4, painted.height() / 2);
                // Taken from the palette instead of the image, since smoothed glyph edges would
                // mix ink and fill.
                const QColor ink = text->palette().color(QPalette::WindowText);
                EXPECT_GE(contrastRatio(ink.rgb(), fill.rgb()), style::textContrast::body);
            }
        }
    }
    style::Theme::current().setData(saved);
}

TEST_F(LandingProxyViewTest, OnlyDeletingTheActiveItemRestartsTheCore)
{
    stored = {.activeId = QStringLiteral("a"),
              .items = {proxyItem("a", "US", "10.0.0.1"), proxyItem("b", "", "10.0.0.2"),
                        proxyItem("c", "", "10.0.0.3")}};
    LandingProxyView &list = open();

    // Refusing comes first: the prompt is asked and its name recorded, but nothing may be saved.
    confirmDelete = false;
    run(list.handleDelete(QStringLiteral("b")));
    EXPECT_TRUE(saves.empty());
    // Named by its address when it has no label.
    EXPECT_EQ(deleteNames, std::vector<QString>{QStringLiteral("10.0.0.2")});

    confirmDelete = true;
    run(list.handleDelete(QStringLiteral("b")));
    ASSERT_EQ(saves.size(), 1u);
    EXPECT_EQ(saves.back().items.size(), 2u);
    // Removing b leaves two of three items and the active id untouched, hence no restart.
    EXPECT_EQ(saves.back().activeId, QStringLiteral("a"));
    EXPECT_EQ(restarts, 0);

    run(list.handleDelete(QStringLiteral("a")));
    EXPECT_EQ(deleteNames.back(), QStringLiteral("US"));
    ASSERT_EQ(saves.size(), 2u);
    // Deleting the active item must clear the id with it, or the store would point at an item no
    // longer in the list.
    EXPECT_FALSE(saves.back().activeId);
    EXPECT_EQ(saves.back().items, std::vector<LandingProxyData>{proxyItem("c", "", "10.0.0.3")});
    EXPECT_EQ(restarts, 1);
    ASSERT_EQ(list.cards().size(), 1u);
    // With no label the title falls back to address and port; 1080 is the default from
    // proxyItem().
    EXPECT_EQ(list.cards().front()->titleLabel()->text(), QStringLiteral("10.0.0.3:1080"));
}

TEST_F(LandingProxyViewTest, AddingAndEditingSaveWithoutRestartingEvenForTheActiveItem)
{
    stored = {.activeId = QStringLiteral("a"), .items = {proxyItem("a", "US", "10.0.0.1")}};
    LandingProxyView &list = open();

    LandingProxyData changed = proxyItem("a", "US 2", "10.0.0.9", 1081);
    changed.username = QStringLiteral("me");
    editResults.push_back(changed);
    run(list.handleEdit(QStringLiteral("a")));
    ASSERT_EQ(edited.size(), 1u);
    // The edit page must be given the item as it was stored, not the changed one that is queued as
    // its answer.
    EXPECT_EQ(edited.back(), proxyItem("a", "US", "10.0.0.1"));
    ASSERT_EQ(saves.size(), 1u);
    EXPECT_EQ(saves.back().items, std::vector<LandingProxyData>{changed});
    EXPECT_EQ(saves.back().activeId, QStringLiteral("a"));
    EXPECT_EQ(card("a")->subtitleLabel()->text(), QStringLiteral("SOCKS5 · 10.0.0.9:1081 · Requires auth"));

    const LandingProxyData added = proxyItem("n", "", "h.example", 8080);
    editResults.push_back(added);
    run(list.handleAdd());
    EXPECT_FALSE(edited.back());
    // The edit replaces its item in place and the add goes to the end.
    EXPECT_EQ(saves.back().items, (std::vector<LandingProxyData>{changed, added}));

    // Leaving the page without saving changes nothing.
    run(list.handleAdd());
    // Both queued answers are used up, so this add is cancelled and the count stays at one edit
    // plus one add.
    EXPECT_EQ(saves.size(), 2u);
    EXPECT_EQ(restarts, 0);
}

TEST_F(LandingProxyViewTest, EmptyAndUnreadableListsShowTheirStatesAndAnAddReplacesTheUnreadableValue)
{
    LandingProxyView &empty = open();
    EXPECT_FALSE(empty.isLoading());
    EXPECT_EQ(empty.currentBody(), empty.emptyState());
    EXPECT_FALSE(empty.banner()->isVisible());
    EXPECT_TRUE(empty.addButton()->isVisible());
    const QStringList texts = [&] {
        QStringList out;
        for (QLabel *label : empty.emptyState()->findChildren<QLabel *>())
            out << label->text();
        return out;
    }();
    EXPECT_TRUE(texts.contains(QStringLiteral("No chain proxy configured")));
    EXPECT_TRUE(texts.contains(QStringLiteral("Tap \"Add\" in the top right to create")));

    failed = true;
    LandingProxyView &broken = open();
    EXPECT_TRUE(broken.hasFailed());
    EXPECT_EQ(broken.currentBody(), broken.failureState());
    EXPECT_EQ(broken.failureState()->findChild<QLabel *>()->text(), QStringLiteral("Loading failed"));
    // A failed load alone must not write, or it would overwrite a value that could not be read.
    EXPECT_TRUE(saves.empty());

    editResults.push_back(proxyItem("n", "", "h.example"));
    run(broken.handleAdd());
    ASSERT_EQ(saves.size(), 1u);
    EXPECT_EQ(saves.back().items.size(), 1u);
    // failed is still true in the fixture, so the cleared state comes from the add itself and not
    // from a second load.
    EXPECT_FALSE(broken.hasFailed());
    EXPECT_TRUE(broken.banner()->isVisible());
}

TEST_F(LandingProxyViewTest, EditPageChecksServerAndPortAndTrimsWhatItSaves)
{
    struct PortCase
    {
        const char *text;
        std::optional<QString> error;
    };
    // 0 and 65536 lie just outside the range, 1 and 65535 just inside. Blank text gets its own
    // message, and spaces around a number are ignored.
    const PortCase ports[] = {
        {"0", QStringLiteral("Please enter valid port (1-65535)")},
        {"65536", QStringLiteral("Please enter valid port (1-65535)")},
        {"abc", QStringLiteral("Please enter valid port (1-65535)")},
        {"-1", QStringLiteral("Please enter valid port (1-65535)")},
        {"", QStringLiteral("Please enter port")},
        {"   ", QStringLiteral("Please enter port")},
        {" 8080 ", std::nullopt},
        {"65535", std::nullopt},
        {"1", std::nullopt},
    };
    for (const PortCase &c : ports)
        EXPECT_EQ(LandingProxyEditPage::validatePort(QString::fromUtf8(c.text)), c.error) << c.text;
    EXPECT_EQ(LandingProxyEditPage::validateServer(QStringLiteral("  ")), QStringLiteral("Please enter server address"));

    LandingProxyEditPage page(std::nullopt);
    layOut(page, {400, 720});
    EXPECT_EQ(page.title(), QStringLiteral("Add chain proxy"));
    EXPECT_EQ(page.portField()->text(), QStringLiteral("1080"));
    EXPECT_EQ(page.protocolBox()->currentData().toString(), QStringLiteral("socks5"));
    EXPECT_TRUE(page.passwordField()->isObscured());

    // A blank server keeps the page open with its message.
    EXPECT_FALSE(page.submit());
    EXPECT_EQ(page.serverField()->errorText(), QStringLiteral("Please enter server address"));

    page.nameField()->setText(QStringLiteral("  US landing "));
    page.serverField()->setText(QStringLiteral(" proxy.example "));
    page.portField()->setText(QStringLiteral(" 8080 "));
    page.usernameField()->setText(QStringLiteral(" me "));
    page.passwordField()->setText(QStringLiteral("  s3cret  "));
    page.protocolBox()->setCurrentIndex(1);
    const std::optional<LandingProxyData> item = page.submit();
    ASSERT_TRUE(item);
    EXPECT_EQ(item->label, QStringLiteral("US landing"));
    EXPECT_EQ(item->ip, QStringLiteral("proxy.example"));
    EXPECT_EQ(item->port, 8080);
    EXPECT_EQ(item->username, QStringLiteral("me"));
    // The password is trimmed like the other fields, so spaces at its ends are not kept.
    EXPECT_EQ(item->password, QStringLiteral("s3cret"));
    EXPECT_EQ(item->protocol, QStringLiteral("http"));
    bool numeric = false;
    // Only the flag matters: a new item's id must parse as a whole 64-bit number.
    item->id.toLongLong(&numeric);
    EXPECT_TRUE(numeric);

    // Editing keeps the id and starts from the item.
    LandingProxyData existing = proxyItem("42", "JP", "10.0.0.2", 1081);
    existing.protocol = QStringLiteral("http");
    LandingProxyEditPage editPage(existing);
    EXPECT_EQ(editPage.title(), QStringLiteral("Edit chain proxy"));
    EXPECT_EQ(editPage.protocolBox()->currentText(), QStringLiteral("HTTP"));
    const std::optional<LandingProxyData> kept = editPage.submit();
    ASSERT_TRUE(kept);
    // Submitting without a change returns an equal item, with id 42 and the http protocol intact.
    EXPECT_EQ(*kept, existing);
}

// The eye shows the field's state: crossed out while the password is hidden, open while it is shown.
TEST_F(LandingProxyViewTest, ThePasswordEyeShowsAndHidesTheText)
{
    LandingProxyEditPage page(proxyItem("1", "", "a"));
    layOut(page, {400, 720});
    AuthPasswordField *field = page.passwordField();
    QLineEdit *line = field->lineEdit();
    ASSERT_NE(line, nullptr);
    const auto eye = [field] {
        // Converted to one fixed format, because QImage treats images of different formats as
        // unequal.
        return field->toggle()->icon().pixmap(44, 44).toImage().convertToFormat(QImage::Format_ARGB32);
    };
    const auto drawn = [](IconName icon) {
        return drawnIcon(icon, 44, style::Theme::current().colors().primary);
    };
    EXPECT_EQ(line->echoMode(), QLineEdit::Password);
    EXPECT_EQ(eye(), drawn(Icons::visibility_off));
    field->toggle()->click();
    EXPECT_EQ(line->echoMode(), QLineEdit::Normal);
    EXPECT_EQ(eye(), drawn(Icons::visibility));
    field->toggle()->click();
    EXPECT_EQ(line->echoMode(), QLineEdit::Password);
    EXPECT_EQ(eye(), drawn(Icons::visibility_off));
}

} // namespace

#include "common/store/store.h"
#include "l10n/app_localizations.h"
#include "l10n/l10n_fixture.h"
#include "manager/locale_manager.h"
#include "providers/config.h"

#include <QEvent>
#include <QFileDialog>
#include <QLabel>
#include <QStringList>
#include <gtest/gtest.h>
#include <memory>
#include <optional>

namespace {

QList<AppLocale> locales(const QStringList &names)
{
    QList<AppLocale> list;
    for (const QString &name : names)
        list.append(appLocaleForString(name).value());
    return list;
}

void setLanguage(store::Store &store, std::optional<QString> locale)
{
    store.notifier(appSettingProvider).update([locale](AppSettingProps props) {
        props.locale = locale;
        return props;
    });
}

// The language manager of a window started in English on an English desktop.
std::unique_ptr<LocaleManager> startedInEnglish(store::Store &store)
{
    const QList<AppLocale> platform = locales({"en_US"});
    AppLocalizations::load(startupLocale(std::nullopt, platform));
    return std::make_unique<LocaleManager>(store, [platform] { return platform; });
}

// A window that counts the language changes it is told of.
class CountingWindow : public QWidget
{
  public:
    int changes = 0;

  protected:
    void changeEvent(QEvent *event) override
    {
        if (event->type() == QEvent::LanguageChange)
            ++changes;
        QWidget::changeEvent(event);
    }
};

} // namespace

TEST(LocaleManagerTest, TheFirstPageSpeaksTheResolvedLanguage)
{
    struct Case
    {
        QStringList platform;
        std::optional<QString> setting;
        const char *inForce;
        const char *login;
    };
    const Case cases[] = {
        {{"zh_HK"}, std::nullopt, "zh_CN", "登录"},
        {{"zh_SG"}, std::nullopt, "zh_CN", "登录"},
        {{"zh_Hant_HK"}, std::nullopt, "zh_CN", "登录"},
        {{"zh"}, std::nullopt, "zh_CN", "登录"},
        {{"zh_CN"}, std::nullopt, "zh_CN", "登录"},
        {{"de_DE", "zh_SG"}, std::nullopt, "zh_CN", "登录"},
        // Traditional Chinese is its own language, not a form of the Simplified one.
        {{"zh_Hant_TW"}, std::nullopt, "zh_TW", "登錄"},
        {{"en_US"}, std::nullopt, "en", "Login"},
        {{"de_DE"}, std::nullopt, "en", "Login"},
        {{"ja_JP"}, std::nullopt, "ja", "ログイン"},
        // A stored language wins over the platform's.
        {{"zh_HK"}, QStringLiteral("en"), "en", "Login"},
        {{"de_DE"}, QStringLiteral("zh_CN"), "zh_CN", "登录"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.platform.join(',').toStdString() + " / " + c.setting.value_or("(none)").toStdString());
        ScopedRegistry scope;
        store::Store store;
        setLanguage(store, c.setting);
        const QList<AppLocale> platform = locales(c.platform);
        // As start-up loads before any window exists.
        AppLocalizations::load(startupLocale(c.setting, platform));

        LocaleManager manager(store, [platform] { return platform; });
        // Anything built from now on, the first frame included, is in the window's language.
        const QLabel firstPage(appLocalizations().login());
        EXPECT_EQ(AppLocalizations::localeName(), QString::fromLatin1(c.inForce));
        EXPECT_EQ(manager.chosen().name(), QString::fromLatin1(c.inForce));
        EXPECT_EQ(firstPage.text(), QString::fromUtf8(c.login));
    }
}

TEST(LocaleManagerTest, ChangesOfTheSettingReachEveryOpenWindowAtOnce)
{
    ScopedRegistry scope;
    store::Store store;
    const auto manager = startedInEnglish(store);
    CountingWindow first;
    CountingWindow second;
    auto *child = new CountingWindow;
    child->setParent(&second);

    // What the toolkit still has queued for the windows arrives too: each change is told once, the
    // toolkit's own texts switching with it.
    const auto delivered = [] { QCoreApplication::sendPostedEvents(nullptr, QEvent::LanguageChange); };
    setLanguage(store, QStringLiteral("zh_CN"));
    // Told before the setting's change returns, not at a later turn of the event loop.
    EXPECT_EQ(AppLocalizations::localeName(), QStringLiteral("zh_CN"));
    EXPECT_EQ(appLocalizations().login(), QStringLiteral("登录"));
    EXPECT_EQ(first.changes, 1);
    EXPECT_EQ(second.changes, 1);
    EXPECT_EQ(child->changes, 1);
    delivered();
    EXPECT_EQ(first.changes, 1);
    EXPECT_EQ(second.changes, 1);
    EXPECT_EQ(child->changes, 1);

    // Back to following the platform.
    setLanguage(store, std::nullopt);
    EXPECT_EQ(AppLocalizations::localeName(), QStringLiteral("en"));
    delivered();
    EXPECT_EQ(first.changes, 2);

    // A setting that names the language already in force changes no text.
    setLanguage(store, QStringLiteral("en"));
    EXPECT_EQ(first.changes, 2);
    EXPECT_EQ(AppLocalizations::localeName(), QStringLiteral("en"));
}

// The toolkit's own dialogs (the invitation QR is saved through its file dialog) speak the window's
// language, switching with it; a language the toolkit has no texts for leaves its English, not the
// language before.
TEST(LocaleManagerTest, TheToolkitsDialogsSpeakTheWindowsLanguage)
{
    ScopedRegistry scope;
    store::Store store;
    const auto manager = startedInEnglish(store);
    const auto saveTitle = [] {
        QFileDialog dialog;
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        return dialog.windowTitle();
    };
    EXPECT_EQ(saveTitle(), QStringLiteral("Save As"));
    const struct
    {
        const char *language;
        const char *title;
    } cases[] = {
        {"zh_CN", "另存为"},     {"en", "Save As"}, {"zh_TW", "另存新檔"},        {"ja", "名前を付けて保存"},
        {"ru", "Сохранить как"}, {"vi", "Save As"}, {"ko", "다른 이름으로 저장"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.language);
        setLanguage(store, QString::fromLatin1(c.language));
        EXPECT_EQ(saveTitle(), QString::fromUtf8(c.title));
    }
}

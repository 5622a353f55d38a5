#pragma once

#include "common/store/store.h"
#include "l10n/app_localizations.h"

#include <QList>
#include <QObject>
#include <functional>
#include <memory>

class ToolkitTranslator;

// The language half of the application frame: the window's language follows the language setting
// (the platform's preferred locales while it is unset, resolved against the shipped languages). It is
// applied as soon as the manager is made, so that the first page built already speaks it, and again
// at every change of the setting; each change of the language in force is then told to every open
// window at once (see retextOpenWindows), so no restart is needed. The toolkit's own dialogs follow too.
class LocaleManager : public QObject
{
    Q_OBJECT

  public:
    using PlatformLocales = std::function<QList<AppLocale>()>;

    // Without `platformLocales` the environment's locales are asked at each apply.
    explicit LocaleManager(store::Store &store, PlatformLocales platformLocales = {}, QObject *parent = nullptr);
    ~LocaleManager() override;

    // The supported locale the window chose.
    AppLocale chosen() const;

    // Sends the toolkit's language-change event to every top-level window (each widget gets it in its
    // changeEvent, and repaints, so texts read while painting follow) and asks every widget to measure
    // itself again, since texts in another language have other sizes.
    static void retextOpenWindows();

  private:
    void apply();
    // The toolkit's own texts (its file dialogs' labels and buttons) in the chosen language, from the
    // translations the system installs beside the toolkit; its English where none is installed.
    void loadToolkitTexts();

    store::Store &m_store;
    PlatformLocales m_platformLocales;
    WindowLocale m_window;
    std::unique_ptr<ToolkitTranslator> m_toolkitTexts;
    QString m_toolkitLocale;
    store::Subscription m_subscription;
};

#include "manager/locale_manager.h"

#include "providers/config.h"

#include <QApplication>
#include <QEvent>
#include <QLibraryInfo>
#include <QLocale>
#include <QPointer>
#include <QTranslator>
#include <QWidget>
#include <utility>

// The toolkit's texts of the language in force. It stays installed for the manager's life and only
// swaps the texts it answers with: installing or removing a translator tells every window of a change of
// language, and the windows are told once already when the language changes.
class ToolkitTranslator : public QTranslator
{
  public:
    void setTexts(std::unique_ptr<QTranslator> texts) { m_texts = std::move(texts); }

    QString translate(const char *context, const char *sourceText, const char *disambiguation,
                      int n) const override
    {
        return m_texts ? m_texts->translate(context, sourceText, disambiguation, n) : QString();
    }
    bool isEmpty() const override { return !m_texts || m_texts->isEmpty(); }

  private:
    std::unique_ptr<QTranslator> m_texts;
};

LocaleManager::LocaleManager(store::Store &store, PlatformLocales platformLocales, QObject *parent)
    : QObject(parent), m_store(store), m_platformLocales(std::move(platformLocales))
{
    apply();
    m_subscription = m_store.listen(appSettingProvider, [this](const AppSettingProps *previous,
                                                               const AppSettingProps &next) {
        if (!previous || previous->locale != next.locale)
            apply();
    });
}

LocaleManager::~LocaleManager() = default;

AppLocale LocaleManager::chosen() const
{
    return m_window.chosen().value_or(AppLocale{});
}

void LocaleManager::apply()
{
    const QString before = AppLocalizations::localeName();
    m_window.apply(m_store.read(appSettingProvider).locale,
                   m_platformLocales ? m_platformLocales() : platformPreferredLocales());
    // Before the windows are told, so that they read the toolkit's texts in the new language as well.
    loadToolkitTexts();
    if (AppLocalizations::localeName() != before)
        retextOpenWindows();
}

void LocaleManager::loadToolkitTexts()
{
    const QString name = chosen().name();
    if (name == m_toolkitLocale)
        return;
    m_toolkitLocale = name;
    auto texts = std::make_unique<QTranslator>();
    if (!texts->load(QLocale(name), QStringLiteral("qtbase"), QStringLiteral("_"),
                     QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        texts.reset();
    if (!m_toolkitTexts) {
        // Once, as the manager starts (before the first window): it leaves the application as it is
        // destroyed.
        m_toolkitTexts = std::make_unique<ToolkitTranslator>();
        QCoreApplication::installTranslator(m_toolkitTexts.get());
    }
    m_toolkitTexts->setTexts(std::move(texts));
}

void LocaleManager::retextOpenWindows()
{
    const QWidgetList widgets = QApplication::allWidgets();
    for (QWidget *widget : widgets)
        widget->updateGeometry();
    QList<QPointer<QWidget>> windows;
    for (QWidget *window : QApplication::topLevelWidgets())
        windows.append(window);
    for (const QPointer<QWidget> &window : std::as_const(windows)) {
        if (!window)
            continue;
        // Sent, not posted: the views speak the new language before this returns. Every widget passes
        // the event on to its children.
        QEvent change(QEvent::LanguageChange);
        QCoreApplication::sendEvent(window, &change);
    }
}

#pragma once

#include "l10n/app_locale.h"
#include "l10n/message_accessors.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <optional>

// The program's message texts. The accessors (one per message key that code reads by name, named as the
// key; C++ keywords get a trailing "_", as in register_()) answer in the language of the last load, or in
// English when that language has no catalogue or its catalogue lacks the key. Instances carry no state,
// so any instance, however old, answers in the language in force.
class AppLocalizations : public MessageAccessors
{
  public:
    // Makes the locale's language the one in force for every later lookup, registering its catalogue at
    // its first load. A locale without a catalogue still loads; its texts are then English. Emits
    // LocaleNotifier::changed when the locale name in force changes. Call on the UI thread.
    static AppLocalizations load(const AppLocale &locale);
    // Reads and parses the catalogue of `locale` on a worker thread, so that a later load of it finds
    // it ready; registers nothing and changes no language.
    static void prepare(const AppLocale &locale);
    // The instance of the last load; throws std::logic_error before the first load.
    static const AppLocalizations &current();
    // The locale name in force ("zh_CN", "en_US"); empty before anything set it.
    static QString localeName();

    // A key computed at run time (a language name "zh_TW", a page label "dashboard", an outbound mode
    // "rule", a colour scheme "vibrantScheme"): the current catalogue's text, else the key itself.
    QString lookup(const QString &key) const;
    // The name of a language tag ("ja", "zh_TW") to offer or show: the current catalogue's, else the
    // English catalogue's, so a language without a catalogue of its own is still named in words; an
    // unknown tag ("fr") is shown as it is.
    QString languageName(const QString &tag) const;
};

// The handles most code reads texts through. Before the first load they answer in English.
const AppLocalizations &appLocalizations();
const AppLocalizations &currentAppLocalizations();

// The keys that are only reached through AppLocalizations::lookup; every catalogue holds them as texts.
const QStringList &computedMessageKeys();

// How the window's language is loaded: every supported language is offered, whatever its country or
// script, and a rebuild with the same locale keeps what is loaded.
class AppLocalizationDelegate
{
  public:
    bool isSupported(const AppLocale &locale) const;
    AppLocalizations load(const AppLocale &locale) const;
    bool shouldReload(const AppLocalizationDelegate &) const { return false; }
};

// The window's language: the setting's locale when it names one, else the platform's preferred locales,
// resolved against the supported list. The application frame keeps one and applies it at start and on
// every change of the setting or of the platform's locales.
class WindowLocale
{
  public:
    // Resolves the locale and loads it when it differs from the previous choice; gives the choice.
    AppLocale apply(const std::optional<QString> &setting,
                    const QList<AppLocale> &platformPreferred = platformPreferredLocales());
    std::optional<AppLocale> chosen() const { return _chosen; }

  private:
    std::optional<AppLocale> _chosen;
};

// The locale loaded at start-up, before any window: the setting's locale, else the platform's first
// preferred one. It is not resolved against the supported list, so a platform locale such as zh_HK
// finds no catalogue and the texts before the first window are English.
AppLocale startupLocale(const std::optional<QString> &setting,
                        const QList<AppLocale> &platformPreferred = platformPreferredLocales());

// Announces each change of the language in force, so that open views read their texts again.
class LocaleNotifier : public QObject
{
    Q_OBJECT

  public:
    using QObject::QObject;

  Q_SIGNALS:
    void changed(const QString &localeName);
};

LocaleNotifier &localeNotifier();

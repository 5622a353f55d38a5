#pragma once

#include "l10n/app_locale.h"
#include "l10n/intl/messages_all.h"

#include <QByteArray>
#include <QHash>
#include <QString>
#include <memory>
#include <ostream>

// Puts a fresh registry in force for one test and restores the previous one afterwards, so each test
// starts before any load. Without catalogues it reads the ones built into the program.
class ScopedRegistry
{
  public:
    ScopedRegistry() : _previous(replaceMessageRegistry(std::make_unique<MessageRegistry>())) {}

    explicit ScopedRegistry(QHash<QString, QByteArray> catalogues)
        : _previous(replaceMessageRegistry(std::make_unique<MessageRegistry>(
              [catalogues = std::move(catalogues)](const QString &name) -> std::optional<QByteArray> {
                  const auto it = catalogues.constFind(name);
                  return it == catalogues.cend() ? std::nullopt : std::optional<QByteArray>(*it);
              })))
    {
    }

    ~ScopedRegistry() { replaceMessageRegistry(std::move(_previous)); }

    ScopedRegistry(const ScopedRegistry &) = delete;
    ScopedRegistry &operator=(const ScopedRegistry &) = delete;

    MessageRegistry &registry() { return messageRegistry(); }

  private:
    std::unique_ptr<MessageRegistry> _previous;
};

// Readable failure messages for texts.
inline void PrintTo(const QString &text, std::ostream *out)
{
    *out << '"' << text.toStdString() << '"';
}

inline void PrintTo(const AppLocale &locale, std::ostream *out)
{
    *out << locale.name().toStdString();
}

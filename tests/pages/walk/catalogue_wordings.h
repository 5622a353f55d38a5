// Texts of the window's languages as the catalogues give them, for checks that what shows is in the
// language in force.
#pragma once

#include "l10n/intl/message_lookup.h"

#include <QFile>
#include <QList>
#include <QRegularExpression>
#include <QSet>
#include <QString>
#include <QStringList>
#include <algorithm>
#include <gtest/gtest.h>
#include <optional>
#include <vector>

namespace accounttest {

// The texts one catalogue has and another has not, as patterns of a whole text (a placeholder stands for
// any text). Texts of fewer than two letters besides their placeholders say too little to tell.
class Wordings
{
  public:
    Wordings(const QString &of, const QString &notOf)
    {
        const std::vector<CatalogueEntry> own = entries(of);
        QSet<QString> others;
        for (const CatalogueEntry &entry : entries(notOf))
            others.insert(entry.text);
        for (const CatalogueEntry &entry : own) {
            if (others.contains(entry.text))
                continue;
            const std::optional<Message> message = Message::parse(entry.text);
            if (!message)
                continue;
            QString fixed = entry.text;
            for (const QString &name : message->placeholders())
                fixed.remove(u'{' + name + u'}');
            if (std::count_if(fixed.cbegin(), fixed.cend(), [](QChar c) { return c.isLetter(); }) < 2)
                continue;
            if (!message->isTemplate()) {
                m_texts.insert(entry.text.trimmed());
                continue;
            }
            QString pattern = QRegularExpression::escape(entry.text);
            for (const QString &name : message->placeholders())
                pattern.replace(QRegularExpression::escape(u'{' + name + u'}'), QStringLiteral(".+"));
            m_templates.append(QRegularExpression(QRegularExpression::anchoredPattern(pattern.trimmed())));
        }
    }

    // Whether `text`, or a line of it or a part between separators (a label "Traffic: 10 GB | Devices: 3"),
    // is one of the texts.
    bool foundIn(const QString &text) const
    {
        QStringList parts;
        for (const QString &line : text.split(u'\n')) {
            parts.append(line);
            parts.append(line.split(QRegularExpression(QStringLiteral("[:：|·•]"))));
        }
        for (const QString &part : std::as_const(parts)) {
            const QString trimmed = part.trimmed();
            if (trimmed.isEmpty())
                continue;
            if (m_texts.contains(trimmed))
                return true;
            for (const QRegularExpression &pattern : m_templates) {
                if (pattern.match(trimmed).hasMatch())
                    return true;
            }
        }
        return false;
    }

  private:
    static std::vector<CatalogueEntry> entries(const QString &localeName)
    {
        QFile file(QStringLiteral(":/l10n/intl/%1.json").arg(localeName));
        EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << localeName.toStdString();
        return readCatalogueEntries(file.readAll());
    }

    QSet<QString> m_texts;
    QList<QRegularExpression> m_templates;
};

// What the demo panel itself calls things, in its own words whatever the language: a plan and a payment
// method named like texts of the catalogue.
inline const QStringList panelTexts{QStringLiteral("Yearly"), QStringLiteral("Balance")};

} // namespace accounttest

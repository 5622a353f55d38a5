// What the translated catalogues are known to hold, beyond the shape every catalogue shares: the rows
// quoted word for word in the translation brief (extracted once by scripts/extract_quoted_rows.py into
// data/quoted_rows.json), how many rows keep the English text, and Vietnamese in composed form.
#include "l10n/intl/message_lookup.h"

#include <QFile>
#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

namespace {

QHash<QString, QString> catalogue(const QString &locale)
{
    QFile in(QStringLiteral(":/l10n/intl/%1.json").arg(locale));
    QHash<QString, QString> texts;
    if (!in.open(QIODevice::ReadOnly))
        return texts;
    for (const CatalogueEntry &entry : readCatalogueEntries(in.readAll()))
        texts.insert(entry.key, entry.text);
    return texts;
}

bool isTemplate(const QString &text)
{
    const std::optional<Message> message = Message::parse(text);
    return message && !message->placeholders().isEmpty();
}

} // namespace

TEST(QuotedRows, EveryRowTheBriefQuotesIsStoredExactly)
{
    QFile in(QStringLiteral(MORVANE_L10N_DATA_DIR "/quoted_rows.json"));
    ASSERT_TRUE(in.open(QIODevice::ReadOnly));
    const QJsonObject quoted = QJsonDocument::fromJson(in.readAll()).object();
    ASSERT_EQ(quoted.size(), 5);
    for (auto locale = quoted.begin(); locale != quoted.end(); ++locale) {
        const QHash<QString, QString> stored = catalogue(locale.key());
        const QJsonObject rows = locale.value().toObject();
        EXPECT_FALSE(rows.isEmpty()) << locale.key().toStdString();
        for (auto row = rows.begin(); row != rows.end(); ++row) {
            EXPECT_EQ(stored.value(row.key()), row.value().toString())
                << locale.key().toStdString() << " " << row.key().toStdString();
        }
    }
}

// A row equal to its English text is stored, not a gap; the brief says how many there are, so a row
// left untranslated by mistake (or translated where it must stay English) changes the count.
TEST(RowsKeptInEnglish, EachCatalogueKeepsExactlyItsCount)
{
    struct Expected
    {
        const char *locale;
        int fixedRows;
        int templates;
    };
    const QHash<QString, QString> english = catalogue(QStringLiteral("en"));
    ASSERT_FALSE(english.isEmpty());
    for (const Expected &expected : {Expected{"zh_TW", 8, 0}, Expected{"ja", 67, 3}, Expected{"ko", 100, 4},
                                     Expected{"ru", 70, 3}, Expected{"vi", 106, 4}}) {
        const QHash<QString, QString> own = catalogue(QString::fromLatin1(expected.locale));
        int fixedRows = 0;
        int templates = 0;
        for (auto it = own.cbegin(); it != own.cend(); ++it) {
            if (it.value() != english.value(it.key()))
                continue;
            ++(isTemplate(it.value()) ? templates : fixedRows);
        }
        EXPECT_EQ(fixedRows, expected.fixedRows) << expected.locale;
        EXPECT_EQ(templates, expected.templates) << expected.locale;
    }
}

TEST(VietnameseCatalogue, EveryTextIsInComposedForm)
{
    const QHash<QString, QString> vietnamese = catalogue(QStringLiteral("vi"));
    ASSERT_FALSE(vietnamese.isEmpty());
    for (auto it = vietnamese.cbegin(); it != vietnamese.cend(); ++it)
        EXPECT_EQ(it.value(), it.value().normalized(QString::NormalizationForm_C)) << it.key().toStdString();
}

// The navigation walk again, with the theme and the language switched while each page, sheet and dialog
// shows: light to dark, English to Simplified Chinese, and both back. After each switch nothing on screen
// may still be painted in a colour of the theme before (a text, a filled shape or a one-coloured icon), nor
// show a text of the language before; in Chinese, no text may weigh otherwise in its Chinese letters than
// in its Latin ones. The dark theme is made from another seed colour, so that no colour of one theme is a
// colour of the other by chance.
#include "catalogue_wordings.h"
#include "navigation_walk.h"

#include "common/color_scheme.h"
#include "support_ui/drawn_weight.h"
#include "support_ui/paint_log.h"
#include "widgets/theme_manager.h"

#include <QAbstractButton>
#include <QHash>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QSet>
#include <QTextDocumentFragment>

namespace accounttest {
namespace {

// The colours of a scheme's roles, opacity aside; plain white and black, which some views keep in every
// theme (a QR code's quiet zone), are left out.
QSet<QRgb> roleColors(const ColorScheme &scheme)
{
    QSet<QRgb> colors;
    for (QColor ColorScheme::*role : colorSchemeRoles())
        colors.insert((scheme.*role).rgb() | 0xFF000000);
    colors.remove(0xFFFFFFFF);
    colors.remove(0xFF000000);
    return colors;
}

class ThemeAndLanguageSwitch : public NavigationWalkTest, public ::testing::WithParamInterface<WalkCase>
{
  protected:
    struct Look
    {
        ColorScheme colors;
        QString localeName;
    };

    void checkWhileOpen(const QString &name) override { switchAndCheck(name); }
    void checkRoot(QWidget *, const QString &name) override { switchAndCheck(name); }

    // Light and English, as the walk opened the page; then dark, then Chinese, then light and English again.
    void switchAndCheck(const QString &name)
    {
        SCOPED_TRACE(name.toStdString());
        const Look light{style::defaultColorScheme(), QStringLiteral("en")};
        const Look dark{colorSchemeFromSeed(0xFF8E4585, SchemeVariant::content, Brightness::dark),
                        light.localeName};
        const Look darkChinese{dark.colors, QStringLiteral("zh_CN")};
        static const Wordings english(QStringLiteral("en"), QStringLiteral("zh_CN"));
        static const Wordings chinese(QStringLiteral("zh_CN"), QStringLiteral("en"));

        use(dark);
        expectNothingIn(light, dark, nullptr);
        use(darkChinese);
        expectNothingIn(dark, darkChinese, &english);
        use(light);
        expectNothingIn(darkChinese, light, &chinese);
    }

    void use(const Look &look)
    {
        // The theme takes the language's faces before the pages hear of the language, as the program's
        // theme manager, the first to listen, makes it.
        style::ThemeData theme = style::Theme::current().data();
        theme.colors = look.colors;
        theme.scriptFamilies = style::scriptFontFamilies(look.localeName);
        style::Theme::current().setData(theme);
        if (AppLocalizations::localeName() != look.localeName) {
            const std::optional<AppLocale> locale = appLocaleForString(look.localeName);
            ASSERT_TRUE(locale);
            AppLocalizations::load(*locale);
        }
        // Colour changes may fade in; what was replaced goes, as it does once the event loop runs again.
        settle(style::motion::colorChange + 100ms);
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // The widget by its class and name, and the nearest named widget it lies in.
    static QString describe(QWidget *widget)
    {
        QString text = QString::fromLatin1(widget->metaObject()->className());
        if (!widget->objectName().isEmpty())
            text += u'#' + widget->objectName();
        for (QWidget *up = widget->parentWidget(); up; up = up->parentWidget()) {
            if (!up->objectName().isEmpty() && !up->objectName().startsWith(QLatin1String("qt_"))) {
                text += QStringLiteral(" in ") + QString::fromLatin1(up->metaObject()->className()) + u'#' +
                        up->objectName();
                break;
            }
        }
        return text;
    }

    // Nothing shown is painted in a colour of `before` that `after` has not, nor says a text of `words`.
    void expectNothingIn(const Look &before, const Look &after, const Wordings *words)
    {
        const QSet<QRgb> stale = roleColors(before.colors) - roleColors(after.colors);
        const auto isStale = [&stale](const QColor &color) {
            return stale.contains(color.rgb() | 0xFF000000);
        };
        QStringList found;
        PaintLog log;
        for (QWidget *top : QApplication::topLevelWidgets()) {
            if (!top->isVisible())
                continue;
            QList<QWidget *> shown{top};
            for (QWidget *child : top->findChildren<QWidget *>()) {
                if (child->isVisible() && !child->isWindow())
                    shown.append(child);
            }
            for (QWidget *widget : std::as_const(shown)) {
                // The colour tiles show the schemes of other seeds, as previews.
                if (widget->inherits("ColorSchemeBox"))
                    continue;
                const QString who = describe(widget) + u' ';
                log.record(widget);
                QStringList texts;
                for (const PaintLog::Text &text : std::as_const(log.texts)) {
                    texts.append(text.text);
                    if (isStale(text.color))
                        found.append(who + u'"' + text.text + QStringLiteral("\" in ") + text.color.name());
                }
                for (const QColor &color : std::as_const(log.colors)) {
                    if (isStale(color))
                        found.append(who + QStringLiteral("painted in ") + color.name());
                }
                // In Chinese, its letters weigh what the Latin ones do in the same text.
                for (const PaintLog::Text &text : std::as_const(log.texts)) {
                    if (after.localeName == QLatin1String("zh_CN") && holdsChineseLetters(text.text) &&
                        !drawsChineseAsHeavyAsLatin(text.font))
                        found.append(who + u'"' + text.text + QStringLiteral("\" weighs otherwise in Chinese letters than in Latin"));
                }
                if (!words)
                    continue;
                // A wrapped or cut text is painted in pieces: the whole text is read from the widget too.
                if (auto *label = qobject_cast<QLabel *>(widget))
                    texts.append(Qt::mightBeRichText(label->text()) && label->textFormat() != Qt::PlainText
                                     ? QTextDocumentFragment::fromHtml(label->text()).toPlainText()
                                     : label->text());
                else if (auto *button = qobject_cast<QAbstractButton *>(widget))
                    texts.append(button->text());
                else if (auto *field = qobject_cast<QLineEdit *>(widget))
                    texts.append(field->placeholderText());
                for (const QString &text : std::as_const(texts)) {
                    if (words->foundIn(text) && !panelTexts.contains(text))
                        found.append(who + QStringLiteral("still says \"") + text + u'"');
                }
            }
        }
        found.removeDuplicates();
        EXPECT_TRUE(found.isEmpty()) << "after the switch to " << (after.colors.isDark() ? "dark" : "light")
                                     << ", " << after.localeName.toStdString() << ":\n"
                                     << found.join(u'\n').toStdString();
    }
};

TEST_P(ThemeAndLanguageSwitch, NothingShownKeepsTheColoursOrWordsOfTheOneBefore)
{
    const WalkCase walkCase = GetParam();
    signInForWalk(walkCase.dialect);
    walk(walkCase.dialect, walkCase.size);
}

INSTANTIATE_TEST_SUITE_P(DialectsAndLayouts, ThemeAndLanguageSwitch, everyWalkCase, walkCaseName);

} // namespace
} // namespace accounttest

// The navigation walk again, with the theme and the language switched while each page, sheet and dialog
// shows: light to dark, English to Simplified Chinese, and both back. After each switch nothing on screen
// may still be painted in a colour of the theme before (a text, a filled shape or a one-coloured icon), nor
// show a text of the language before. The dark theme is made from another seed colour, so that no colour
// of one theme is a colour of the other by chance.
#include "navigation_walk.h"

#include "common/color_scheme.h"
#include "l10n/intl/message_lookup.h"
#include "widgets/theme_manager.h"

#include <QAbstractButton>
#include <QFile>
#include <QHash>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPaintDevice>
#include <QPaintEngine>
#include <QPainter>
#include <QRegularExpression>
#include <QSet>
#include <QTextDocumentFragment>
#include <QTextItem>
#include <limits>

namespace accounttest {
namespace {

// What a widget paints by itself (its children aside): each text with the colour it is drawn in, and the
// colours of its filled shapes and of its one-coloured pictures (icons).
class PaintLog : public QPaintDevice
{
  public:
    struct Text
    {
        QString text;
        QColor color;
    };

    PaintLog() : m_engine(*this) {}

    void record(QWidget *widget)
    {
        texts.clear();
        colors.clear();
        // Through one painter, which a widget painting in steps of its own shares.
        QPainter painter(this);
        widget->render(&painter, QPoint(), QRegion(), QWidget::RenderFlags());
    }

    QList<Text> texts;
    QList<QColor> colors;

    QPaintEngine *paintEngine() const override { return &m_engine; }

  protected:
    int metric(PaintDeviceMetric metric) const override
    {
        switch (metric) {
        case PdmWidth:
        case PdmHeight:
            return 4096;
        case PdmWidthMM:
        case PdmHeightMM:
            return 4096 * 254 / 960;
        case PdmNumColors:
            return std::numeric_limits<int>::max();
        case PdmDepth:
            return 32;
        case PdmDpiX:
        case PdmDpiY:
        case PdmPhysicalDpiX:
        case PdmPhysicalDpiY:
            return 96;
        case PdmDevicePixelRatio:
            return 1;
        case PdmDevicePixelRatioScaled:
            return int(devicePixelRatioFScale());
        default:
            return QPaintDevice::metric(metric);
        }
    }

  private:
    class Engine : public QPaintEngine
    {
      public:
        explicit Engine(PaintLog &log) : QPaintEngine(QPaintEngine::AllFeatures), m_log(log) {}

        bool begin(QPaintDevice *) override { return true; }
        bool end() override { return true; }
        Type type() const override { return QPaintEngine::User; }

        void updateState(const QPaintEngineState &state) override
        {
            if (state.state() & DirtyPen)
                m_pen = state.pen();
            if (state.state() & DirtyBrush)
                m_brush = state.brush();
        }

        void drawTextItem(const QPointF &, const QTextItem &item) override
        {
            m_log.texts.append({item.text(), m_pen.color()});
        }
        void drawRects(const QRectF *, int) override { fill(); }
        void drawRects(const QRect *, int) override { fill(); }
        void drawPath(const QPainterPath &) override { fill(); }
        void drawPolygon(const QPointF *, int, PolygonDrawMode mode) override
        {
            if (mode != PolylineMode)
                fill();
        }
        void drawPolygon(const QPoint *, int, PolygonDrawMode mode) override
        {
            if (mode != PolylineMode)
                fill();
        }
        void drawPixmap(const QRectF &, const QPixmap &pixmap, const QRectF &) override
        {
            picture(pixmap.toImage());
        }
        void drawImage(const QRectF &, const QImage &image, const QRectF &, Qt::ImageConversionFlags) override
        {
            picture(image);
        }

      private:
        void fill()
        {
            if (m_brush.style() == Qt::SolidPattern && m_brush.color().alpha() > 0)
                m_log.colors.append(m_brush.color());
        }

        // A picture of one colour (its opaque pixels all alike) is an icon in that colour; photographs and
        // drawings of many colours are left alone.
        void picture(const QImage &image)
        {
            if (image.isNull() || image.width() * image.height() > 256 * 256)
                return;
            const QImage pixels = image.convertToFormat(QImage::Format_ARGB32);
            std::optional<QRgb> only;
            for (int y = 0; y < pixels.height(); ++y) {
                const auto *line = reinterpret_cast<const QRgb *>(pixels.constScanLine(y));
                for (int x = 0; x < pixels.width(); ++x) {
                    if (qAlpha(line[x]) < 250)
                        continue;
                    if (only && *only != (line[x] | 0xFF000000))
                        return;
                    only = line[x] | 0xFF000000;
                }
            }
            if (only)
                m_log.colors.append(QColor::fromRgb(*only));
        }

        PaintLog &m_log;
        QPen m_pen;
        QBrush m_brush;
    };

    mutable Engine m_engine;
};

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
const QStringList panelTexts{QStringLiteral("Yearly"), QStringLiteral("Balance")};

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
        if (AppLocalizations::localeName() != look.localeName) {
            const std::optional<AppLocale> locale = appLocaleForString(look.localeName);
            ASSERT_TRUE(locale);
            AppLocalizations::load(*locale);
        }
        style::ThemeData theme = style::Theme::current().data();
        theme.colors = look.colors;
        theme.scriptFamilies = style::scriptFontFamilies(look.localeName);
        style::Theme::current().setData(theme);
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

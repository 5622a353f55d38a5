/*
 * Turns live widgets into PNG files that a person can look at. SetUp reads the target directory
 * and locale, loads texts and script fonts, and logs in to a fake panel. The one test then builds
 * each screen, lets the event loop run for a fixed time and paints the widget into an image. Its
 * only expectations are that the files are written.
 */
#include "api/session/session_fixture.h"
#include "common/store/store.h"
#include "l10n/app_localizations.h"
#include "pages/content/knowledge_pages.h"
#include "pages/home/notice_dialog.h"
#include "state.h"
#include "widgets/rich_html_view.h"
#include "widgets/sheet_scaffold.h"
#include "widgets/style_tokens.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>

namespace sessiontest {
namespace {

// Renders the notice dialog, the knowledge base and an article against the rich demo content to PNG
// files when MORVANE_SCREENSHOT_DIR names a directory (a visual check, not a test of behaviour).
// MORVANE_SCREENSHOT_LOCALE picks the texts (en or zh_CN).
class ContentScreenshots : public SessionTest
{
  protected:
    // The skip returns before the session fixture is set up, so a run without the directory costs
    // nothing. Texts and theme have to be in place before a widget is built.
    void SetUp() override
    {
        m_dir = qEnvironmentVariable("MORVANE_SCREENSHOT_DIR");
        if (m_dir.isEmpty())
            GTEST_SKIP() << "MORVANE_SCREENSHOT_DIR is not set";
        SessionTest::SetUp();
        m_locale = qEnvironmentVariable("MORVANE_SCREENSHOT_LOCALE", QStringLiteral("en"));
        // "zh_CN" gives language zh and region CN; "en" has no second part and gives an empty
        // region.
        const QStringList parts = m_locale.split(QLatin1Char('_'));
        AppLocalizations::load(AppLocale{parts[0], {}, parts.size() > 1 ? parts[1] : QString()});
        style::ThemeData theme;
        theme.scriptFamilies = style::scriptFontFamilies(m_locale);
        style::Theme::current().setData(theme);
        testpanel::installRichContent(panel);
        useDialect(Dialect::legacy);
        run(api().saveToken(qs(FakePanel::legacyDemoToken)));
        QDir().mkpath(m_dir);
    }

    // Always takes at least ms milliseconds, since it waits for no particular signal.
    static void settle(int ms)
    {
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < ms)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }

    // Renders children without the window background, so the fill shows through. An invalid
    // backdrop means the theme's surface colour. File names look like knowledge_en_wide.png.
    void save(QWidget &widget, const QString &screen, const QString &size, QColor backdrop = {})
    {
        QImage image(widget.size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(backdrop.isValid() ? backdrop : style::Theme::current().colors().surface);
        widget.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        EXPECT_TRUE(image.save(m_dir + QStringLiteral("/%1_%2_%3.png").arg(screen, m_locale, size)));
    }

    store::Store store;
    GlobalState global;
    // Declared after global, which it refers to, so it is destroyed first.
    GlobalStateOverride useGlobal{global};
    QString m_dir;
    QString m_locale;
};

TEST_F(ContentScreenshots, NoticeDialogKnowledgeBaseAndArticle)
{
    // Needs at least one notice from the installed demo content, as front() has no empty case.
    const Json notices = Json::parse(run(api().fetchNotices(true)).front().dump());
    {
        // The dialog over a dimmed 1100 x 720 window.
        QWidget window;
        window.resize(1100, 720);
        auto *dialog =
            new NoticeDialog(QString::fromStdString(notices["title"].get<std::string>()),
                             QString::fromStdString(notices["content"].get<std::string>()), &window);
        window.show();
        settle(2500);
        // The size hint is read after the first wait, once the content has had time to load.
        const QSize size = dialog->sizeHint();
        dialog->setGeometry(QRect(QPoint((1100 - size.width()) / 2, (720 - size.height()) / 2), size));
        settle(1500);
        QImage image(window.size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(style::Theme::current().colors().surfaceDim);
        {
            // The inner scope ends this painter before the dialog is rendered into the same image.
            QPainter painter(&image);
            painter.fillRect(image.rect(), QColor(0, 0, 0, 97));
        }
        dialog->render(&image, dialog->pos(), QRegion(), QWidget::DrawChildren);
        EXPECT_TRUE(image.save(m_dir + QStringLiteral("/notice_dialog_%1_wide.png").arg(m_locale)));
    }
    for (const auto &[size, width] :
         {std::pair{QStringLiteral("wide"), 450}, std::pair{QStringLiteral("narrow"), 400}}) {
        // The width also picks the sheet type: 450 is a side sheet, 400 a full page.
        QWidget *frame = buildKnowledgeCenter(store, width == 450 ? SheetType::sideSheet : SheetType::page);
        frame->resize(width, 720);
        frame->show();
        settle(2000);
        save(*frame, QStringLiteral("knowledge"), size);
        delete frame;
    }
    for (const auto &[size, width] :
         {std::pair{QStringLiteral("wide"), 600}, std::pair{QStringLiteral("narrow"), 400}}) {
        auto *page = new KnowledgeDetailPage(store, 101);
        AdaptiveSheetScaffold frame(width == 600 ? SheetType::sideSheet : SheetType::page, page,
                                    QStringLiteral("Import your subscription"));
        frame.resize(width, 720);
        frame.show();
        settle(3000);
        save(frame, QStringLiteral("article"), size);
    }
}

} // namespace
} // namespace sessiontest

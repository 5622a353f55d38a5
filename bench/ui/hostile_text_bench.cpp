// Texts of a megabyte from the fake panel (legacy dialect) in the views that show server text on one line
// or in a label, offscreen. For each, max_stall_ms is the longest the event loop went without turning (a
// ticking timer's widest gap) while the view was shown and used; target no pass over 100 ms.
//   - TicketListOfHugeSubjects: "My tickets" with 8 tickets whose subjects are 1 MB each (a reply holds 10 MiB at most): shown,
//     resized and scrolled;
//   - TicketDetailOfHugeMessages: a ticket with 8 messages of 1 MB: until the whole conversation is shown
//     (shown = 1; 0 when it was not within 60 s) and a second after, while it scrolls to its end (at_end
//     = 1 when it got there); range 0 through the legacy dialect, range 1 through PPanel (the
//     description and 7 follows of 1 MB);
//   - MarqueeFrameOfHugeNotice, ElideHugeSubject: one marquee frame, one card's eliding, with the whole
//     1 MB text (what was drawn before) and with the bounded line (what is drawn now);
//   - NoticeCentreOfHugeNotice: the notice centre with that notice, its card opened.

#include "api/api_service.h"
#include "common/html_content.h"
#include "common/store/store.h"
#include "l10n/app_localizations.h"
#include "models/remote_config.h"
#include "pages/content/notice_page.h"
#include "pages/support/support_hooks.h"
#include "pages/support/ticket_detail_page.h"
#include "pages/support/ticket_list_page.h"
#include "providers/notice.h"
#include "providers/theme_state.h"
#include "support/fake_panel.h"
#include "widgets/elided_label.h"
#include "widgets/outlined_text_field.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFontMetrics>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QListView>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>
#include <benchmark/benchmark.h>
#include <memory>

namespace {

using testpanel::FakePanel;
using testpanel::Json;
using testpanel::Reply;

constexpr std::size_t megabyte = 1024 * 1024;
// As many 1 MB subjects as fit in one reply (10 MiB at most).
constexpr int kHugeTickets = 8;

std::string huge(char c)
{
    return std::string(megabyte, c);
}

bool waitUntil(const std::function<bool()> &done, qint64 limitMs = 60'000)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > limitMs)
            return false;
        QApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

// The widest gap between the ticks of a 1 ms timer while it runs.
class StallMeter
{
  public:
    StallMeter()
    {
        m_since.start();
        m_ticker.setInterval(1);
        QObject::connect(&m_ticker, &QTimer::timeout, [this] {
            m_longest = std::max(m_longest, m_since.nsecsElapsed());
            m_since.restart();
        });
        m_ticker.start();
    }
    double longestMs()
    {
        m_longest = std::max(m_longest, m_since.nsecsElapsed());
        return double(m_longest) / 1e6;
    }

  private:
    QElapsedTimer m_since;
    QTimer m_ticker;
    qint64 m_longest = 0;
};

struct Setup
{
    Setup()
    {
        AppLocalizations::load(AppLocale{QStringLiteral("en"), {}, {}});
        panel.route("GET", "/api/v1/user/ticket/fetch", [](const testpanel::RecordedRequest &request) {
            if (request.queryParam("id")) {
                Json messages = Json::array();
                for (int i = 0; i < 8; ++i)
                    messages.push_back(Json{{"id", i + 1},
                                            {"user_id", 1},
                                            {"ticket_id", 1},
                                            {"message", huge(char('a' + i))},
                                            {"created_at", 1714521600 + i},
                                            {"updated_at", 1714521600 + i},
                                            {"is_me", i % 2 == 0}});
                return Reply::json(Json{{"data", Json{{"id", 1},
                                                      {"user_id", 1},
                                                      {"subject", huge('s')},
                                                      {"level", 1},
                                                      {"status", 0},
                                                      {"reply_status", 0},
                                                      {"created_at", 1714521600},
                                                      {"updated_at", 1714521600},
                                                      {"message", messages}}}});
            }
            Json rows = Json::array();
            for (int i = 0; i < kHugeTickets; ++i)
                rows.push_back(Json{{"id", i + 1},
                                    {"user_id", 1},
                                    {"subject", huge(char('a' + i))},
                                    {"level", i % 3},
                                    {"status", i % 2},
                                    {"reply_status", i % 2},
                                    {"created_at", 1714521600 - i * 60},
                                    {"updated_at", 1714521600 - i * 30}});
            return Reply::json(Json{{"data", rows}});
        });
        panel.route("GET", "/api/v1/user/notice/fetch", [](const testpanel::RecordedRequest &) {
            return Reply::json(Json{{"data", Json::array({Json{{"id", 1},
                                                               {"title", huge('t')},
                                                               {"content", huge('n')},
                                                               {"show", 1},
                                                               {"created_at", 1714521600},
                                                               {"updated_at", 1714521600}}})},
                                    {"total", 1}});
        });
        panel.route("GET", "/v1/public/ticket/detail", [](const testpanel::RecordedRequest &) {
            Json follows = Json::array();
            for (int i = 1; i < 8; ++i)
                follows.push_back(Json{{"id", i},
                                       {"ticket_id", 1},
                                       {"from", i % 2 == 0 ? "User" : "Admin"},
                                       {"type", 1},
                                       {"content", huge(char('a' + i))},
                                       {"created_at", 1714521600 + i}});
            return Reply::envelope(Json{{"id", 1},
                                        {"user_id", 1},
                                        {"title", huge('s')},
                                        {"description", huge('a')},
                                        {"status", 1},
                                        {"created_at", 1714521600},
                                        {"updated_at", 1714521600},
                                        {"follow", follows}});
        });
        signIn(testpanel::Dialect::legacy);
        supportHooks().showSnack = [](const QString &) {};
        store.notifier(viewSizeProvider).setValue(QSizeF(1100, 720));
        // The first texts a process shows load its font database and the theme (a quarter of a second
        // here): done before any view is measured, as a running program has.
        QWidget warm;
        auto *column = new QVBoxLayout(&warm);
        column->addWidget(new QLabel(QStringLiteral("Ticket 工单"), &warm));
        column->addWidget(new OutlinedTextField(TextFieldOptions{}, QStringLiteral("Reply 回复"), &warm));
        warm.show();
        warm.repaint();
        QApplication::processEvents();
    }

    void signIn(testpanel::Dialect dialect)
    {
        const bool legacy = dialect == testpanel::Dialect::legacy;
        remoteConfigSource().setCurrent(fromJson<RemoteConfig>(panel.remoteConfigFor(dialect)));
        apiService().updateBaseUrl(legacy ? panel.legacyApiRoot() : panel.ppanelBase());
        const QString token =
            QString::fromLatin1(legacy ? FakePanel::legacyDemoToken : FakePanel::ppanelDemoToken);
        auto saving = apiService().saveToken(token);
        Q_UNUSED(saving);
        waitUntil([&token] { return apiService()._getToken() == token; }, 5000);
    }

    FakePanel panel;
    store::Store store;
};

Setup &setup()
{
    static Setup *made = new Setup;
    return *made;
}

void BM_TicketListOfHugeSubjects(benchmark::State &state)
{
    Setup &s = setup();
    for (auto _ : state) {
        auto page = std::make_unique<TicketListPage>(s.store);
        page->resize(450, 720);
        page->show();
        waitUntil([&] { return !page->isLoading(); });
        StallMeter meter;
        QElapsedTimer timer;
        timer.start();
        page->listView()->viewport()->repaint();
        for (int width : {400, 500, 380, 450}) {
            page->resize(width, 720);
            QApplication::processEvents();
            page->listView()->verticalScrollBar()->setValue(page->listView()->verticalScrollBar()->maximum() / 2);
            QApplication::processEvents();
            page->listView()->viewport()->repaint();
        }
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
        state.counters["max_stall_ms"] = meter.longestMs();
        if (page->tickets().size() != kHugeTickets)
            state.SkipWithError("the list is not complete");
    }
}
BENCHMARK(BM_TicketListOfHugeSubjects)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_TicketDetailOfHugeMessages(benchmark::State &state)
{
    Setup &s = setup();
    const bool ppanel = state.range(0) == 1;
    state.SetLabel(ppanel ? "PPanel" : "legacy");
    if (ppanel)
        s.signIn(testpanel::Dialect::ppanel);
    for (auto _ : state) {
        StallMeter meter;
        QElapsedTimer timer;
        timer.start();
        auto page = std::make_unique<TicketDetailPage>(1, SheetType::page);
        page->resize(450, 720);
        page->show();
        // Shown: every message's text in the list on screen. The list then scrolls to its end, and the
        // texts that come into view are laid out as they are painted: the event loop is watched for a
        // second more.
        const bool shown = waitUntil([&] {
            return page->ticket().has_value() && page->messageList()->widget() &&
                   page->messageList()->isVisible() &&
                   page->messageList()->widget()->findChildren<QLabel *>(QStringLiteral("messageText")).size() ==
                       8;
        });
        page->repaint();
        QElapsedTimer settle;
        settle.start();
        while (settle.elapsed() < 1000)
            QApplication::processEvents(QEventLoop::AllEvents, 5);
        const QScrollBar *bar = page->messageList()->verticalScrollBar();
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
        state.counters["max_stall_ms"] = meter.longestMs();
        state.counters["shown"] = shown ? 1 : 0;
        state.counters["at_end"] = bar->maximum() > 0 && bar->value() == bar->maximum() ? 1 : 0;
    }
    if (ppanel)
        s.signIn(testpanel::Dialect::legacy);
}
BENCHMARK(BM_TicketDetailOfHugeMessages)
    ->Arg(0)
    ->Arg(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

// One frame of the marquee as the bar draws it (the line measured, drawn twice into its layer), with
// the line taken from a 1 MB notice: range 0 the whole notice's text, range 1 the bar's bounded line.
void BM_MarqueeFrameOfHugeNotice(benchmark::State &state)
{
    const QString notice = QStringLiteral("<p>") + QString::fromStdString(huge('n')) + QStringLiteral("</p>");
    const QString line = state.range(0) == 0 ? stripNoticeTags(notice) : noticeBarText(notice);
    QImage layer(QSize(500, 40), QImage::Format_ARGB32_Premultiplied);
    QFont font;
    font.setPixelSize(12);
    for (auto _ : state) {
        QPainter painter(&layer);
        painter.setFont(font);
        const qreal cycle = QFontMetricsF(font).horizontalAdvance(line) + marqueeGap;
        const QRectF strip(-cycle / 2, 0, cycle * 2 + 500, 40);
        painter.drawText(strip, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine, line);
        painter.drawText(strip.translated(cycle, 0), Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine, line);
    }
    state.SetLabel(state.range(0) == 0 ? "whole text" : "bounded line");
}
BENCHMARK(BM_MarqueeFrameOfHugeNotice)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3);

// Eliding a ticket's 1 MB subject for its card, as each paint does: range 0 the whole subject, range 1
// the bounded line.
void BM_ElideHugeSubject(benchmark::State &state)
{
    const QString subject = QString::fromStdString(huge('s'));
    QFont font;
    font.setPixelSize(16);
    const QFontMetrics metrics(font);
    for (auto _ : state) {
        QString shown = metrics.elidedText(state.range(0) == 0 ? subject : oneLineText(subject), Qt::ElideRight, 300);
        benchmark::DoNotOptimize(shown);
    }
    state.SetLabel(state.range(0) == 0 ? "whole subject" : "bounded line");
}
BENCHMARK(BM_ElideHugeSubject)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_NoticeCentreOfHugeNotice(benchmark::State &state)
{
    Setup &s = setup();
    for (auto _ : state) {
        apiService()._clearNoticesCache();
        StallMeter meter;
        QElapsedTimer timer;
        timer.start();
        NoticePage page(s.store, SheetType::page);
        page.resize(450, 720);
        page.show();
        waitUntil([&] { return !page.isLoading(); });
        page.toggleExpanded(0);
        // The body is prepared and shown in slices meanwhile.
        QElapsedTimer settle;
        settle.start();
        while (settle.elapsed() < 5000)
            QApplication::processEvents(QEventLoop::AllEvents, 5);
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
        state.counters["max_stall_ms"] = meter.longestMs();
    }
}
BENCHMARK(BM_NoticeCentreOfHugeNotice)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

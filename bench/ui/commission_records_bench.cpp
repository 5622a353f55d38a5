// The commission records tab of the invitation page with 10,000 records. Two figures, offscreen:
//   - show: from handing the records to the list to its first painted frame; target under 150 ms;
//   - scroll frame: one scroll step of the list and its repaint; target no frame over 16 ms (see the
//     max_frame_ms counter).

#include "models/commission.h"
#include "pages/account/invite_code_page.h"
#include "ui/main/first_frame.h"
#include "ui/main/scroll_frames.h"

#include <QApplication>
#include <benchmark/benchmark.h>
#include <memory>

namespace {

constexpr int kRecords = 10000;
// The tab page's height less its header.
constexpr int kListHeight = 340;
constexpr int kListWidth = 426;

QList<CommissionRecord> records()
{
    QList<CommissionRecord> rows;
    rows.reserve(kRecords);
    for (int i = 0; i < kRecords; ++i)
        rows.append(CommissionRecord{.id = i + 1,
                                     .tradeNo = QStringLiteral("T%1").arg(20240501000 + i),
                                     .orderAmount = 1000 + 37 * (i % 97),
                                     .getAmount = 100 + 3 * (i % 97),
                                     .createdAt = 1714521600 + qint64(i) * 3600});
    return rows;
}

void BM_ShowCommissionRecords(benchmark::State &state)
{
    const QList<CommissionRecord> rows = records();
    uibench::measureFirstFrame(state, [&] {
        auto list = std::make_unique<CommissionRecordsList>();
        list->resize(kListWidth, kListHeight);
        list->recordsModel()->setRecords(rows);
        list->show();
        QApplication::processEvents();
        return list;
    });
}
BENCHMARK(BM_ShowCommissionRecords)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_ScrollFrame(benchmark::State &state)
{
    CommissionRecordsList list;
    list.resize(kListWidth, kListHeight);
    list.recordsModel()->setRecords(records());
    list.show();
    QApplication::processEvents();
    uibench::measureScrollFrames(state, list);
}
BENCHMARK(BM_ScrollFrame)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(2000);

} // namespace

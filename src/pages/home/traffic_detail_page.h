#pragma once

#include "models/traffic_log.h"
#include "widgets/sheet.h"

#include <QAbstractListModel>
#include <QCoro/QCoroTask>
#include <QList>
#include <QStyledItemDelegate>
#include <QWidget>
#include <optional>

class HomeCardSpinner;
class QAbstractButton;
class IconButton;
class QLabel;
class QListView;
class QStackedLayout;

// A byte count as the traffic cards show it: "n B" below 1024, else KB, MB or GB with two decimals
// (GB from 1024³ on; nothing larger).
QString trafficLogBytesText(qint64 bytes);
// The local day of a row's time ("2024-05-01"), seconds or milliseconds alike.
QString trafficLogDateText(qint64 recordAt);
// "Magnification:1.5x" in the current language.
QString trafficLogRateText(const QString &serverRate);

// The rows of the traffic log, in the order the panel client returned them.
class TrafficLogModel : public QAbstractListModel
{
    Q_OBJECT

  public:
    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;

    const QList<TrafficLog> &logs() const { return m_logs; }
    void setLogs(QList<TrafficLog> logs);

  private:
    QList<TrafficLog> m_logs;
};

// Paints one row as a card: a band with the day and the rate chip, then upload, download and total in
// three columns.
class TrafficLogCardDelegate : public QStyledItemDelegate
{
    Q_OBJECT

  public:
    using QStyledItemDelegate::QStyledItemDelegate;

    static int cardHeight();
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
};

// "Traffic detail": one card per row of the panel's traffic log, with a refresh in the title bar whose
// indicator stays at least 500 ms. The body of its sheet; refreshAction() goes in the bar.
class TrafficDetailPage : public QWidget
{
    Q_OBJECT

  public:
    enum class View { loading, error, empty, list };
    Q_ENUM(View)

    explicit TrafficDetailPage(QWidget *parent = nullptr);
    ~TrafficDetailPage() override;

    QSize sizeHint() const override { return {450, 720}; }

    // Loads the rows; the latest started load decides what the page shows.
    QCoro::Task<> fetchTrafficLogs();
    // The title-bar refresh: one at a time, its indicator shown at least 500 ms.
    QCoro::Task<> handleRefresh();

    View view() const;
    const QList<TrafficLog> &logs() const;
    const std::optional<QString> &errorText() const { return m_error; }
    bool isRefreshing() const { return m_refreshing; }
    QWidget *refreshAction() const { return m_refreshBox; }
    IconButton *refreshButton() const { return m_refreshButton; }
    QAbstractButton *retryButton() const { return m_retryButton; }
    QListView *listView() const { return m_list; }

  private:
    void redraw();

    TrafficLogModel *m_model = nullptr;
    QListView *m_list = nullptr;
    QStackedLayout *m_stack = nullptr;
    QWidget *m_stateBox = nullptr;
    QAbstractButton *m_retryButton = nullptr;
    QWidget *m_refreshBox = nullptr;
    IconButton *m_refreshButton = nullptr;
    HomeCardSpinner *m_refreshSpinner = nullptr;

    bool m_loading = true;
    std::optional<QString> m_error;
    bool m_refreshing = false;
    // Bumped by every load; an answer of an older load is dropped.
    quint64 m_generation = 0;
};

// The page framed for its sheet, titled "Traffic detail" with the refresh action in the bar.
QWidget *buildTrafficDetail(SheetType type);

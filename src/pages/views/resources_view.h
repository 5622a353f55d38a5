#pragma once

#include "enums/enums.h"
#include "models/common.h"
#include "widgets/chip.h"
#include "widgets/scaffold.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <optional>

namespace store {
class Store;
} // namespace store

class ListItem;
class QLabel;

// The checks and texts of the geodata page, apart from its widgets.
namespace ResourcesRules {

// The interval dialog: empty, not a whole number, or not above 0 is refused with its message.
std::optional<QString> validateInterval(const QString &text);
// The interval a submitted text stores: a whole number above 0, else nothing.
std::optional<int> intervalToStore(const std::optional<QString> &text);
// The URL dialog: empty, or not http, https or ftp (letter case as written), is refused.
std::optional<QString> validateUrl(const QString &text);
// The file in the home directory that the resource stands for.
QString fileName(GeoResource resource);
// Size and last change of the file; nothing when it is missing or unreadable. Blocking.
std::optional<FileInfo> readFileInfo(const QString &path);
// "<size>  ·  <age>", e.g. "1.5MB  ·  3 days ago".
QString describe(const FileInfo &info, const QDateTime &now = QDateTime::currentDateTime());

} // namespace ResourcesRules

// A small turning circle in the primary colour, shown while something runs.
class ProgressCircle : public QWidget
{
    Q_OBJECT

  public:
    explicit ProgressCircle(QWidget *parent = nullptr);
    ~ProgressCircle() override;

    QSize sizeHint() const override { return {20, 20}; }

  protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

  private:
    struct Spin;
    std::unique_ptr<Spin> m_spin;
    int m_angle = 0;
};

// One geodata file: its name, "size · age" read from the file, the download URL, and the Edit and Sync
// chips (a progress circle in place of Sync while the core updates the file). Without a URL for its
// resource the row shows nothing.
class GeoResourceRow : public QWidget
{
    Q_OBJECT

  public:
    GeoResourceRow(store::Store &store, GeoResource resource, QWidget *parent = nullptr);

    GeoResource resource() const { return m_resource; }
    QLabel *fileLine() const { return m_fileLine; }
    QLabel *urlLine() const { return m_url; }
    CommonChip *editChip() const { return m_edit; }
    // Null while the file is being updated.
    CommonChip *syncChip() const { return m_sync; }
    ProgressCircle *progress() const { return m_progress; }
    // Finished file reads (tests wait for them).
    int fileReads() const { return m_fileReads; }

    QCoro::Task<> handleUpdateGeoDataItem();
    QCoro::Task<> updateUrl();

  Q_SIGNALS:
    void fileInfoRead();

  private:
    void rebuild();
    QCoro::Task<> readFileInfo();

    store::Store &m_store;
    GeoResource m_resource;
    std::optional<QString> m_currentUrl;
    bool m_updating = false;
    QLabel *m_title = nullptr;
    QLabel *m_fileLine = nullptr;
    QLabel *m_url = nullptr;
    QWidget *m_actions = nullptr;
    QPointer<CommonChip> m_edit;
    QPointer<CommonChip> m_sync;
    QPointer<ProgressCircle> m_progress;
    int m_fileReads = 0;
    quint64 m_readGeneration = 0;
};

// The geodata page: automatic update and its interval in hours, and the four geodata files.
class ResourcesView : public CommonScaffold
{
    Q_OBJECT

  public:
    explicit ResourcesView(store::Store &store, QWidget *parent = nullptr);

    ListItem *autoUpdateRow() const { return m_autoUpdate; }
    ListItem *intervalRow() const { return m_interval; }
    const QList<GeoResourceRow *> &geoRows() const { return m_rows; }

  public:
    struct Parts;

  private:
    ResourcesView(store::Store &store, Parts parts, QWidget *parent);

    store::Store &m_store;
    ListItem *m_autoUpdate = nullptr;
    ListItem *m_interval = nullptr;
    QList<GeoResourceRow *> m_rows;
};

#pragma once

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QThreadPool>
#include <QUrl>
#include <functional>
#include <optional>

// The disk cache of the pictures: one file per address in one folder. The pictures come from the panel
// and its pages and may tell what the user looked at, so the folder is the user's alone (0700) and every
// entry is written 0600 through the program's safe writer (a fresh file beside the target, renamed over
// it) from its first byte on; a folder or entries left more open by an older version are brought into
// line, and entries a crash left half-written are removed, when the cache opens. Nothing else in the
// folder is touched, and no folder is ever removed: what the cache did not write is not its to delete.
// The folder lies below the user's cache folder (used as it stands: the user may have put it anywhere);
// a cache folder reached through a link below it (the folder itself, or any folder on the way) is not
// used (nothing is kept then, and the log says so): opening it would repair the folder it points to.
//
// No file is touched on the event loop: the folder may hold tens of thousands of entries, and anything
// may stand at an entry's name. Entries are read on the worker pool, only when they are regular files and
// never waiting on what they are; opening the cache, writes and trims run one after another on the
// cache's own worker. What the entries take on disk (whole blocks: a small picture takes one) is counted
// when the cache opens and kept up to date from then on; beyond `maximumBytes` the entries used longest
// ago are removed, down to nine tenths of it.
//
// Entry format: a magic number and version, the address, the expiry and the body (QDataStream).
class PrivateDiskCache : public QObject
{
    Q_OBJECT

  public:
    struct Entry
    {
        QByteArray body;
        // Invalid: no expiry was given (the copy is checked again on every use).
        QDateTime expires;
    };

    // The cache keeps its entries in `folder` ("morvane/images"), a path below `root`, the user's cache
    // folder; the folders below `root` are made 0700 when missing.
    PrivateDiskCache(const QString &root, const QString &folder, qint64 maximumBytes,
                     QObject *parent = nullptr);
    ~PrivateDiskCache() override;

    QString directory() const { return m_directory; }
    qint64 maximumBytes() const { return m_maximumBytes; }
    // False when the folder is not the cache's own (reached through a link, say): nothing is kept or
    // found.
    bool isEnabled() const { return m_enabled; }
    // The file an address is kept in (whether or not it exists).
    QString fileFor(const QUrl &url) const;
    // The opening, writes and trims started and not yet finished.
    int pendingWork() const { return m_pending; }
    // The bytes the entries take on disk, as far as the cache knows (0 until it has opened).
    qint64 cacheSize() const { return m_size; }

    // The entry kept for `url`; finding it counts as a use.
    QCoro::Task<std::optional<Entry>> find(const QUrl &url);
    // Keeps `body` for `url` (nothing larger than the whole cache is kept).
    void store(const QUrl &url, const QByteArray &body, const QDateTime &expires);

  Q_SIGNALS:
    // A write has finished (`ok` false: it failed and was logged).
    void written(const QUrl &url, bool ok);

  private:
    // Runs `work` on the cache's worker after what was queued before it, then `done` with its result here.
    template <typename Result>
    void inOrder(std::function<Result()> work, std::function<void(const Result &)> done);
    void trimIfOver();

    QString m_root;
    // The folders from the root down to the cache's own, each name alone.
    QStringList m_below;
    QString m_directory;
    qint64 m_maximumBytes;
    bool m_enabled = true;
    int m_pending = 0;
    qint64 m_size = 0;
    bool m_trimming = false;
    QThreadPool m_worker;
};

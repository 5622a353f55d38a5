#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QObject>
#include <QString>
#include <QUrl>
#include <optional>

// The disk cache of the pictures: one file per address in one folder. The pictures come from the panel
// and its pages and may tell what the user looked at, so the folder is the user's alone (0700) and every
// entry is written 0600 through the program's safe writer (a fresh file beside the target, renamed over
// it) from its first byte on; a folder or entries left more open by an older version are brought into
// line, and what is not an entry of this cache is removed, when the cache opens. Writes run off the
// event loop; an entry can be found once its write has finished. Beyond `maximumBytes` the entries used
// longest ago are removed.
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

    PrivateDiskCache(const QString &directory, qint64 maximumBytes, QObject *parent = nullptr);

    QString directory() const { return m_directory; }
    qint64 maximumBytes() const { return m_maximumBytes; }
    // The file an address is kept in (whether or not it exists).
    QString fileFor(const QUrl &url) const;
    // Writes started and not yet finished.
    int pendingWrites() const { return m_writes; }
    // The bytes all entries take on disk.
    qint64 cacheSize() const;

    // The entry kept for `url`; finding it counts as a use.
    std::optional<Entry> find(const QUrl &url);
    // Keeps `body` for `url` (nothing larger than the whole cache is kept).
    void store(const QUrl &url, const QByteArray &body, const QDateTime &expires);
    bool remove(const QUrl &url);

  Q_SIGNALS:
    // A write has finished (`ok` false: it failed and was logged).
    void written(const QUrl &url, bool ok);

  private:
    void trim();

    QString m_directory;
    qint64 m_maximumBytes;
    int m_writes = 0;
};

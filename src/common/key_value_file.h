#pragma once

// One JSON object of key -> value kept in a single file, the storage under the preferences store.
//
// Every call is a plain blocking file operation and the object holds nothing but the path, so it can be
// handed to a worker thread. Writes never touch the file in place: the whole object goes to a fresh
// temporary file in the same directory that is renamed over the old one, so a crash leaves either the old
// or the new content, never a shortened file. A symbolic link at the path is replaced, not followed.

#include <QtCore/QDateTime>
#include <QtCore/QList>
#include <QtCore/QString>
#include <nlohmann/json.hpp>

class KeyValueFile
{
  public:
    enum class LoadStatus {
        // `values` holds the file's object; a missing or blank file loads as the empty object.
        Loaded,
        // The file exists but cannot be read or does not hold one JSON object.
        Damaged,
        // The directory is missing and cannot be created, or cannot be written.
        Unavailable,
    };

    struct LoadResult
    {
        LoadStatus status = LoadStatus::Unavailable;
        nlohmann::ordered_json values = nlohmann::ordered_json::object();
    };

    explicit KeyValueFile(QString path);
    virtual ~KeyValueFile() = default;

    const QString &path() const { return m_path; }
    // Writes go through "<dir>/.<file name>.tmp-XXXXXX"; a crash may leave one behind. This is the
    // name up to the random part.
    static QString temporaryNamePrefix(const QString &path);

    // Creates the directory (mode 0700) when it is missing, then reads the file.
    virtual LoadResult load() const;
    // Replaces the file with `values` (temporary file + rename, mode 0600). False on any failure, in
    // which case the previous file is left as it was.
    virtual bool write(const nlohmann::ordered_json &values) const;
    // Moves a damaged file out of the way with setAsideDamagedFile(); false when it could not be moved.
    virtual bool setAside() const;

  private:
    QString m_path;
};

// Renames the file (or whatever else sits) at `path` to "<path>.corrupt-<UTC timestamp>" (`mark` in place
// of ".corrupt-"), so that data the program cannot read is kept for the user instead of being deleted. An
// earlier set-aside file is never overwritten: when the name is taken, "-2", "-3", ... is appended.
// Each of the `companions` (suffixes: "<path><suffix>") that exists goes along to "<new path><suffix>",
// all or none: when one cannot be moved, those moved are put back and nothing stays set aside.
// Returns the new path, or an empty string when nothing was moved.
QString setAsideDamagedFile(const QString &path, const QDateTime &now = QDateTime::currentDateTimeUtc(),
                            QLatin1String mark = QLatin1String(".corrupt-"),
                            const QList<QLatin1String> &companions = {});

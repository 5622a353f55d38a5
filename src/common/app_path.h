#pragma once

#include <QByteArray>
#include <QFuture>
#include <QList>
#include <QString>
#include <functional>
#include <optional>
#include <stdexcept>

// Every file the program keeps on its own behalf lies below three directories that are looked up once
// per run: the per-user application-support directory (the "home" of all program data, also handed to
// the core), the temporary directory and the downloads directory. AppPath is the one place that builds
// paths from them; no other code composes these paths itself.
//
//   <home>/config.yaml                  configFilePath()
//   <home>/database.sqlite              databasePath()
//   <home>/shared_preferences.json      sharedPreferencesPath()
//   <home>/profiles/<id>.yaml           getProfilePath(id)
//   <home>/profiles/providers/<id>      getProvidersDirPath(id)
//   <home>/scripts/<id>.js              getScriptPath(id)
//   <temp>/morvane-<uid>/temp<unique>   tempFilePath()
//   <program dir>/tarvoCore             corePath()
//
// The directories are known as soon as the object exists (the platform answers at once here), so the
// path operations answer synchronously. A directory the platform could not report makes every operation
// that needs it throw AppPathError. AppPath creates no directory except the private temporary one.
class AppPathError : public std::runtime_error
{
  public:
    using std::runtime_error::runtime_error;
};

class AppPath
{
  public:
    struct Directories
    {
        // Empty: the platform could not report the directory.
        QString home{};
        QString temp{};
        QString downloads{};
    };

    // The platform's directories: the application-support directory (where the preferences live too),
    // the temporary directory and the downloads directory.
    static Directories platformDirectories();

    explicit AppPath(Directories directories);

    QString homeDirPath() const;
    QString configFilePath() const;
    QString databasePath() const;
    QString sharedPreferencesPath() const;
    QString profilesPath() const;
    QString getProfilePath(const QString &id) const;
    QString getProvidersRootPath() const;
    QString getProvidersDirPath(const QString &id) const;
    QString scriptsDirPath() const;
    QString getScriptPath(const QString &id) const;
    QString downloadDirPath() const;

    // The program's private directory under the temporary directory (mode 0700, owned by this user),
    // created on first use. Throws AppPathError when no safe directory can be made.
    QString privateTempDirPath() const;
    // A fresh path on every call inside privateTempDirPath(), its name "temp" followed by a unique id.
    // Nothing is created at that path: open it exclusively (createTempFile does).
    QString tempFilePath() const;
    // Creates a new empty file at a fresh tempFilePath() exclusively, mode 0600, and returns its path.
    QString createTempFile() const;

    // Independent of the looked-up directories.
    static QString executableDirPath();
    static QString executableExtension() { return QString(); }
    static QString corePath();

  private:
    const QString &require(const QString &directory, const char *what) const;

    Directories m_directories;
    mutable QString m_privateTemp;
};

// The process-wide instance, built on first use from the platform's directories.
AppPath &appPath();

// The ids of the profiles and the scripts the program keeps files for: the rows of its database, and the
// managed subscription profile's, whose file is written before its row exists.
struct OwnFileIds
{
    QList<qint64> profiles;
    QList<qint64> scripts;
};

// Once at start, before anything reads or writes the program's files. An installation made before the
// program kept its data private is brought into line: the application-support directory and every
// directory below it become 0700, every file in them 0600. Then what a crash left behind is removed:
// half-written preference files (".shared_preferences.json.tmp-*"), the half-written copies the atomic
// writes below make of the core configuration (".config.yaml.XXXXXX"), of a profile (".<id>.yaml.XXXXXX")
// and of a script (".<id>.js.XXXXXX") for the ids `ownIds` gives, and the temporary files of downloads and
// log exports in the private temporary directory. These can hold old (encrypted) credentials. Only regular
// files of exactly those names go: any other entry (a link included, which the program's writes never make)
// is the user's and stays. `ownIds` is asked only when a name of that form is found.
//
// The running instance keeps a shared lock on the application-support directory from here on; while
// another instance holds one, nothing is removed, since the files may be that instance's work in
// progress. Never throws: what cannot be changed or removed is logged and left.
void secureAppFilesAtStart(const AppPath &paths = appPath(), const std::function<OwnFileIds()> &ownIds = {});

// Makes appPath() return `paths` while this object lives (tests point the program at a temporary
// directory this way). Overrides nest.
class AppPathOverride
{
  public:
    explicit AppPathOverride(AppPath &paths);
    ~AppPathOverride();
    AppPathOverride(const AppPathOverride &) = delete;
    AppPathOverride &operator=(const AppPathOverride &) = delete;

  private:
    AppPath *m_previous;
};

// File helpers for the program's own files. Writes never touch a file in place: the content goes to a
// fresh temporary file in the same directory (mode 0600) that is renamed over the target, so a failure
// leaves the old file whole and a symbolic link at the target is replaced, not followed. Missing parent
// directories are created with mode 0700. Every file-system error is thrown as std::runtime_error naming
// the path and the system's reason.
//
// The blocking forms are for code already on a worker thread; the others run them on the thread pool so
// the event loop never waits on the disk.
namespace FileExt {
void safeWriteAsBytesBlocking(const QString &path, const QByteArray &bytes);
void safeWriteAsStringBlocking(const QString &path, const QString &text);
// Deletes the entry when it exists; a directory needs `recursive`. A symbolic link is removed itself.
void safeDeleteBlocking(const QString &path, bool recursive = false);
// When `source` exists, its content replaces `target` (created with its directories when missing).
// When it does not, `source` itself is created empty and nothing is copied.
void safeCopyBlocking(const QString &source, const QString &target);
// Creates the directory and its missing parents, each new one with mode 0700.
void makeDirectories(const QString &path);

// Each yields the path written (the target for a copy); co_await the future.
QFuture<QString> safeWriteAsBytes(const QString &path, const QByteArray &bytes);
QFuture<QString> safeWriteAsString(const QString &path, const QString &text);
QFuture<void> safeDelete(const QString &path, bool recursive = false);
QFuture<QString> safeCopy(const QString &source, const QString &target);
} // namespace FileExt

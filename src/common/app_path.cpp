/*
 * Builds the paths of the program's own files from directories looked up once, tightens and clears
 * those files at start, and writes, copies and deletes them. Path getters go through require(),
 * which throws for a directory the platform did not give. secureAppFilesAtStart() creates the home
 * directory, restricts the modes below it, then removes leftovers under locks whose descriptors
 * stay in two globals. Its name patterns must match the names the FileExt writes give their
 * temporary copies, so change both together. The FileExt calls that return futures run the
 * blocking forms on the thread pool.
 */
#include "common/app_path.h"

#include "common/common_print.h"
#include "common/key_value_file.h"
#include "common/utils.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPromise>
#include <QStandardPaths>
#include <QThreadPool>
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <exception>
#include <fcntl.h>
#include <ftw.h>
#include <functional>
#include <string>
#include <string_view>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Not owned. Null means that appPath() answers with its own static instance.
AppPath *g_override = nullptr;

QString joined(const QString &directory, const QString &name)
{
    return directory + QLatin1Char('/') + name;
}

// Takes the error number by value, because building the message could change errno before it is
// read.
[[noreturn]] void throwSystemError(const char *operation, const QString &path, int error)
{
    throw std::runtime_error(std::string(operation) + " " + path.toStdString() + ": " + std::strerror(error));
}

QByteArray native(const QString &path)
{
    return QFile::encodeName(path);
}

// A directory only this user can use: owned by us, mode 0700, not a symbolic link.
bool isPrivateAppDirectory(const QByteArray &path)
{
    // lstat() describes a link itself instead of its target, so a link to a private directory
    // fails the S_ISDIR test. The mode must match exactly: 0750 is refused, and so is 0500.
    struct stat st
    {
    };
    if (::lstat(path.constData(), &st) != 0)
        return false;
    return S_ISDIR(st.st_mode) && st.st_uid == ::getuid() && (st.st_mode & 0777) == 0700;
}

// Runs a blocking file operation on the thread pool; the future carries its exception unchanged.
template <typename F> auto offThread(F work) -> QFuture<decltype(work())>
{
    using Result = decltype(work());
    // QPromise can only be moved, so the shared pointer lets the task be copied, and it keeps the
    // promise alive until the task has run.
    auto promise = std::make_shared<QPromise<Result>>();
    QFuture<Result> future = promise->future();
    promise->start();
    QThreadPool::globalInstance()->start([promise, work = std::move(work)]() mutable {
        try {
            if constexpr (std::is_void_v<Result>)
                work();
            else
                promise->addResult(work());
        } catch (...) {
            // The exception is stored before finish(), so whoever waits on the future gets it
            // rethrown instead of a missing result.
            promise->setException(std::current_exception());
        }
        promise->finish();
    });
    return future;
}

void writeAll(int fd, const QByteArray &bytes, const QString &path)
{
    const char *data = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t written = ::write(fd, data, static_cast<size_t>(left));
        if (written < 0) {
            if (errno == EINTR)
                continue;
            throwSystemError("cannot write", path, errno);
        }
        // write() may take fewer bytes than asked. With 10 bytes and a first call that takes 4,
        // the pointer moves on by 4 and the loop runs again for the remaining 6.
        data += written;
        left -= written;
    }
}

} // namespace

AppPath::Directories AppPath::platformDirectories()
{
    return Directories{
        .home = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation),
        .temp = QStandardPaths::writableLocation(QStandardPaths::TempLocation),
        .downloads = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation),
    };
}

AppPath::AppPath(Directories directories) : m_directories(std::move(directories)) {}

// Returns the reference it was given, so the result lives as long as the member passed in. The
// check happens on use, so an unknown downloads directory does not disturb paths below the home
// directory.
const QString &AppPath::require(const QString &directory, const char *what) const
{
    if (directory.isEmpty())
        throw AppPathError(std::string("the ") + what + " directory is not known");
    return directory;
}

QString AppPath::homeDirPath() const
{
    return require(m_directories.home, "application-support");
}

QString AppPath::configFilePath() const
{
    return joined(homeDirPath(), QStringLiteral("config.yaml"));
}

QString AppPath::databasePath() const
{
    return joined(homeDirPath(), QStringLiteral("database.sqlite"));
}

QString AppPath::sharedPreferencesPath() const
{
    return joined(homeDirPath(), QStringLiteral("shared_preferences.json"));
}

QString AppPath::profilesPath() const
{
    return joined(homeDirPath(), QStringLiteral("profiles"));
}

QString AppPath::getProfilePath(const QString &id) const
{
    return joined(profilesPath(), id + QStringLiteral(".yaml"));
}

QString AppPath::getProvidersRootPath() const
{
    return joined(profilesPath(), QStringLiteral("providers"));
}

QString AppPath::getProvidersDirPath(const QString &id) const
{
    return joined(getProvidersRootPath(), id);
}

QString AppPath::scriptsDirPath() const
{
    return joined(homeDirPath(), QStringLiteral("scripts"));
}

QString AppPath::getScriptPath(const QString &id) const
{
    return joined(scriptsDirPath(), id + QStringLiteral(".js"));
}

QString AppPath::downloadDirPath() const
{
    return require(m_directories.downloads, "downloads");
}

QString AppPath::privateTempDirPath() const
{
    // Once chosen, the directory is kept for the life of the object, so later calls neither create
    // nor check it again.
    if (!m_privateTemp.isEmpty())
        return m_privateTemp;
    const QString temp = require(m_directories.temp, "temporary");
    // A fixed per-user name, so runs reuse one directory; anything else already sitting there (a
    // link, another user's directory, loose modes) is not trusted and a fresh unique one is made.
    const QString fixed = joined(temp, QStringLiteral("morvane-%1").arg(::getuid()));
    const QByteArray fixedNative = native(fixed);
    // EEXIST is no failure here, since an earlier run may have made the directory. The check that
    // follows decides whether it can be used.
    if (::mkdir(fixedNative.constData(), 0700) != 0 && errno != EEXIST)
        throwSystemError("cannot create", fixed, errno);
    if (isPrivateAppDirectory(fixedNative)) {
        m_privateTemp = fixed;
        return m_privateTemp;
    }
    // mkdtemp() replaces the six X in this buffer with the name it chose and creates the directory
    // with mode 0700, so the buffer must be writable and is read back afterwards.
    QByteArray pattern = native(joined(temp, QStringLiteral("morvane-XXXXXX")));
    if (::mkdtemp(pattern.data()) == nullptr)
        throwSystemError("cannot create", QFile::decodeName(pattern), errno);
    m_privateTemp = QFile::decodeName(pattern);
    return m_privateTemp;
}

QString AppPath::tempFilePath() const
{
    return joined(privateTempDirPath(), QStringLiteral("temp") + Utils::id());
}

QString AppPath::createTempFile() const
{
    // O_EXCL makes open() fail when anything, even a link, already has the name. Such a clash only
    // leads to another try with a new id; other errors end the loop by throwing.
    for (;;) {
        const QString path = tempFilePath();
        const int fd = ::open(native(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd >= 0) {
            ::close(fd);
            return path;
        }
        if (errno != EEXIST)
            throwSystemError("cannot create", path, errno);
    }
}

QString AppPath::executableDirPath()
{
    // applicationDirPath() needs the application object. Before that exists, the directory comes
    // from the link the kernel keeps to the running program.
    if (QCoreApplication::instance() != nullptr)
        return QCoreApplication::applicationDirPath();
    return QFileInfo(QFile::symLinkTarget(QStringLiteral("/proc/self/exe"))).absolutePath();
}

QString AppPath::corePath()
{
    return joined(executableDirPath(), QStringLiteral("tarvoCore") + executableExtension());
}

namespace {

// The open application-support directory and private temporary directory with this instance's lock on
// each, for the rest of the run.
int g_instanceLock = -1;
// Separate from the home lock, because copies with different home directories still share one
// temporary directory.
int g_temporaryLock = -1;

// True when no other instance holds the directory. Either way this instance holds a shared lock on it
// (through `lock`) afterwards, once `cleanUp` (run under the exclusive lock when alone) has finished.
bool underLock(int &lock, const QByteArray &directory, const std::function<void()> &cleanUp)
{
    // Closing the descriptor of an earlier call drops its lock. Otherwise this process would meet
    // its own old lock below and take itself for another instance.
    if (lock >= 0)
        ::close(lock);
    // flock() belongs to the open file, so a started program that inherited the descriptor would
    // keep the lock after this one ends. O_CLOEXEC prevents that. If the open fails, the answer is
    // false and no clean-up runs.
    lock = ::open(directory.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (lock < 0)
        return false;
    // LOCK_NB makes the attempt fail at once when another instance holds even a shared lock,
    // instead of waiting for that instance to end.
    const bool alone = ::flock(lock, LOCK_EX | LOCK_NB) == 0;
    if (alone)
        cleanUp();
    // Converts the exclusive lock, or waits the moment another instance needs for its own clean-up.
    ::flock(lock, LOCK_SH);
    return alone;
}

bool underInstanceLock(const QByteArray &home, const std::function<void()> &cleanUp)
{
    return underLock(g_instanceLock, home, cleanUp);
}

void logFileProblem(const char *what, const char *path, int error)
{
    commonPrint().log(QStringLiteral("start-up could not %1 %2: %3")
                          .arg(QString::fromLatin1(what), QFile::decodeName(path),
                               QString::fromLocal8Bit(std::strerror(error))),
                      LogLevel::warning);
}

// Callback of nftw(). It returns 0 even after a failed chmod(), because any other value would stop
// the walk and leave the remaining entries as they are.
int tightenMode(const char *path, const struct stat *st, int type, struct FTW *)
{
    mode_t wanted = 0;
    if (type == FTW_D || type == FTW_DNR)
        wanted = 0700;
    else if (type == FTW_F && S_ISREG(st->st_mode))
        wanted = 0600;
    else
        return 0; // links (not followed) and anything else
    // Comparing with 07777 includes the set-id and sticky bits: a directory of mode 02700 is
    // changed to 0700, and a file of mode 0644 to 0600. Entries that already match are not
    // touched.
    if ((st->st_mode & 07777) != wanted && ::chmod(path, wanted) != 0)
        logFileProblem("restrict", path, errno);
    return 0;
}

// Removes the regular files of `directory` that `isLeftover` names. Whatever else sits there (a link, a
// directory) is not what the program's writes leave, and stays.
int removeLeftovers(const QString &directory, const std::function<bool(std::string_view)> &isLeftover)
{
    DIR *dir = ::opendir(native(directory).constData());
    // A directory that cannot be opened, such as a profiles directory not yet created, counts as
    // having nothing to remove.
    if (dir == nullptr)
        return 0;
    int removed = 0;
    while (const dirent *entry = ::readdir(dir)) {
        if (!isLeftover(entry->d_name))
            continue;
        struct stat st
        {
        };
        // Checks the entry relative to the open directory and without following links, so a link
        // with a matching name is not taken for the regular file it points to.
        if (::fstatat(::dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode))
            continue;
        if (::unlinkat(::dirfd(dir), entry->d_name, 0) == 0)
            ++removed;
        else
            logFileProblem("remove", entry->d_name, errno);
    }
    ::closedir(dir);
    return removed;
}

bool startsWith(std::string_view name, std::string_view prefix)
{
    // The name must be longer than the prefix: "temp" alone does not match, "temp1" does.
    return name.size() > prefix.size() && name.starts_with(prefix);
}

// The private temporary directory holds only this program's files: "temp<id>" and the half-written
// ".temp<id>.XXXXXX" of a write that never finished.
bool isTemporaryFile(std::string_view name)
{
    return startsWith(name, "temp") || startsWith(name, ".temp");
}

// The file name a half-written copy stands for: "<file name>" of ".<file name>.XXXXXX", the name
// FileExt::safeWriteAsBytesBlocking gives its copy, whose last six characters mkostemp() draws from
// letters and digits. None for any other name.
std::optional<std::string_view> halfWrittenTarget(std::string_view name)
{
    constexpr std::size_t randomPart = 6;
    // The shortest match has 9 characters: two dots, one for the file name and six random ones.
    // For ".7.yaml.a1B2c3", 14 characters long, the second dot is at index 7 and the result is the
    // 6 characters from index 1, "7.yaml".
    if (name.size() < 2 + randomPart + 1 || name.front() != '.' || name[name.size() - randomPart - 1] != '.')
        return std::nullopt;
    const std::string_view random = name.substr(name.size() - randomPart);
    const auto drawn = [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    };
    if (!std::all_of(random.begin(), random.end(), drawn))
        return std::nullopt;
    return name.substr(1, name.size() - randomPart - 2);
}

// Whether `target` is "<id><extension>" for one of `ids`, the id written as the program names its files.
bool isFileOfId(std::string_view target, std::string_view extension, const QList<qint64> &ids)
{
    if (!target.ends_with(extension))
        return false;
    const std::string_view id = target.substr(0, target.size() - extension.size());
    // Compares text instead of parsing a number, so "7.yaml" belongs to id 7 but "007.yaml" does
    // not.
    return std::any_of(ids.begin(), ids.end(), [id](qint64 own) { return id == std::to_string(own); });
}

} // namespace

void secureAppFilesAtStart(const AppPath &paths, const std::function<OwnFileIds()> &ownIds)
{
    QString home;
    try {
        home = paths.homeDirPath();
        // Must come first: the mode walk and the lock below both need the directory to exist.
        FileExt::makeDirectories(home);
    } catch (const std::exception &error) {
        commonPrint().log(QStringLiteral("start-up could not prepare the data directory: ") +
                              QString::fromUtf8(error.what()),
                          LogLevel::warning);
        return;
    }
    const QByteArray nativeHome = native(home);
    ::nftw(nativeHome.constData(), tightenMode, 16, FTW_PHYS);

    // Read once, and only when a name asks for them.
    std::optional<OwnFileIds> ids;
    // Keeps the first answer for both the profile and the script scan. When ownIds is empty or
    // throws, the lists are empty, so no profile or script copy matches and all of those stay.
    const auto known = [&]() -> const OwnFileIds & {
        if (!ids) {
            try {
                ids = ownIds ? ownIds() : OwnFileIds{};
            } catch (const std::exception &) {
                ids = OwnFileIds{};
            }
        }
        return *ids;
    };

    int removed = 0;
    const bool alone = underInstanceLock(nativeHome, [&] {
        const QString preferences = paths.sharedPreferencesPath();
        const std::string prefix =
            QFile::encodeName(KeyValueFile::temporaryNamePrefix(preferences)).toStdString();
        // Runs while the exclusive lock is held, so no other instance holding its shared lock can
        // be in the middle of writing one of these files.
        removed += removeLeftovers(QFileInfo(preferences).absolutePath(),
                                   [&prefix](std::string_view name) { return startsWith(name, prefix); });
        const std::string config =
            QFile::encodeName(QFileInfo(paths.configFilePath()).fileName()).toStdString();
        removed += removeLeftovers(
            QFileInfo(paths.configFilePath()).absolutePath(), [&config](std::string_view name) {
                return halfWrittenTarget(name) == std::optional<std::string_view>(config);
            });
        removed += removeLeftovers(paths.profilesPath(), [&known](std::string_view name) {
            const std::optional<std::string_view> target = halfWrittenTarget(name);
            // The name is tested first, and known() runs only when it has the half-written form,
            // so a directory without such names never causes the ids to be read.
            return target && isFileOfId(*target, ".yaml", known().profiles);
        });
        removed += removeLeftovers(paths.scriptsDirPath(), [&known](std::string_view name) {
            const std::optional<std::string_view> target = halfWrittenTarget(name);
            return target && isFileOfId(*target, ".js", known().scripts);
        });
    });
    // The private temporary directory is one for every copy of the program this user runs, whatever
    // its data directory: what lies there may be the download another copy is checking right now, so it
    // is cleared only when no copy uses it.
    try {
        const QString temporary = paths.privateTempDirPath();
        underLock(g_temporaryLock, native(temporary), [&] {
            // Two conditions meet here: underLock() calls this only when no other copy holds the
            // temporary directory, and `alone` says the same of the home directory. The shared
            // lock on the temporary directory is taken in either case.
            if (alone)
                removed += removeLeftovers(temporary, isTemporaryFile);
        });
    } catch (const std::exception &) {
        // No private temporary directory: nothing of ours can be left in one.
    }
    if (!alone)
        commonPrint().log(QStringLiteral("another instance is running; files left by a crash stay"));
    if (removed > 0)
        commonPrint().log(QStringLiteral("removed %1 files left by an earlier run").arg(removed));
}

AppPath &appPath()
{
    if (g_override != nullptr)
        return *g_override;
    // Built only when a call finds no override, so a program that sets one beforehand does not
    // query the platform's directories here.
    static AppPath instance(AppPath::platformDirectories());
    return instance;
}

// Keeps a plain pointer, so `paths` must outlive this object. Nested overrides must end in reverse
// order, since each one puts back the pointer it found.
AppPathOverride::AppPathOverride(AppPath &paths) : m_previous(g_override)
{
    g_override = &paths;
}

AppPathOverride::~AppPathOverride()
{
    g_override = m_previous;
}

namespace FileExt {

void makeDirectories(const QString &path)
{
    const QString clean = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    const QStringList parts = clean.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    QString current;
    // Goes from the root down: for "/a/b" it tries "/a", then "/a/b". Directories that already
    // exist keep their mode.
    for (const QString &part : parts) {
        current += QLatin1Char('/') + part;
        const QByteArray name = native(current);
        if (::mkdir(name.constData(), 0700) == 0)
            continue;
        if (errno != EEXIST)
            throwSystemError("cannot create", current, errno);
        struct stat st
        {
        };
        // stat() follows links here, so a link to a directory is accepted as a parent, while a
        // plain file in the way is reported as ENOTDIR.
        if (::stat(name.constData(), &st) != 0)
            throwSystemError("cannot inspect", current, errno);
        if (!S_ISDIR(st.st_mode))
            throwSystemError("cannot create", current, ENOTDIR);
    }
}

void safeWriteAsBytesBlocking(const QString &path, const QByteArray &bytes)
{
    const QFileInfo info(path);
    makeDirectories(info.absolutePath());
    // The copy sits beside the target because rename() cannot cross file systems. The leading dot
    // and six-character ending are the form halfWrittenTarget() recognises at the next start.
    QByteArray temp =
        native(info.absolutePath() + QStringLiteral("/.") + info.fileName() + QStringLiteral(".XXXXXX"));
    const int fd = ::mkostemp(temp.data(), O_CLOEXEC); // exclusive, mode 0600
    if (fd < 0)
        throwSystemError("cannot write", path, errno);
    try {
        writeAll(fd, bytes, path);
        // The content is forced to disk before the rename, so that after a power loss the target's
        // name does not stand for a file whose data was never written.
        if (::fsync(fd) != 0)
            throwSystemError("cannot write", path, errno);
    } catch (...) {
        ::close(fd);
        ::unlink(temp.constData());
        throw;
    }
    ::close(fd);
    if (::rename(temp.constData(), native(path).constData()) != 0) {
        // Saved first, because unlink() may overwrite errno and the message would then name the
        // wrong reason.
        const int error = errno;
        ::unlink(temp.constData());
        throwSystemError("cannot write", path, error);
    }
}

void safeWriteAsStringBlocking(const QString &path, const QString &text)
{
    safeWriteAsBytesBlocking(path, text.toUtf8());
}

void safeDeleteBlocking(const QString &path, bool recursive)
{
    const QByteArray name = native(path);
    struct stat st
    {
    };
    // Nothing at the path counts as already deleted and is no error. lstat() also makes a link to
    // a directory take the unlink() branch at the end instead of the directory branch.
    if (::lstat(name.constData(), &st) != 0) {
        if (errno == ENOENT)
            return;
        throwSystemError("cannot inspect", path, errno);
    }
    if (S_ISDIR(st.st_mode)) {
        if (recursive) {
            // QDir::removeRecursively removes links inside the tree as links, never their targets.
            if (!QDir(path).removeRecursively())
                throwSystemError("cannot delete", path, EIO);
            return;
        }
        // rmdir() removes only an empty directory, so without `recursive` a directory with content
        // is kept and the call throws.
        if (::rmdir(name.constData()) != 0)
            throwSystemError("cannot delete", path, errno);
        return;
    }
    if (::unlink(name.constData()) != 0)
        throwSystemError("cannot delete", path, errno);
}

void safeCopyBlocking(const QString &source, const QString &target)
{
    struct stat st
    {
    };
    if (::lstat(native(source).constData(), &st) != 0) {
        if (errno != ENOENT)
            throwSystemError("cannot inspect", source, errno);
        makeDirectories(QFileInfo(source).absolutePath());
        const int fd =
            ::open(native(source).constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        // EEXIST means that something created the source after the lstat() above. That serves the
        // same purpose, so it is not an error.
        if (fd < 0 && errno != EEXIST)
            throwSystemError("cannot create", source, errno);
        if (fd >= 0)
            ::close(fd);
        return;
    }
    QFile input(source);
    if (!input.open(QIODevice::ReadOnly))
        throwSystemError("cannot read", source, EACCES);
    // The whole source is held in memory, and the read error is checked before the write starts,
    // so a failed read leaves the target as it was.
    const QByteArray bytes = input.readAll();
    if (input.error() != QFile::NoError)
        throwSystemError("cannot read", source, EIO);
    safeWriteAsBytesBlocking(target, bytes);
}

QFuture<QString> safeWriteAsBytes(const QString &path, const QByteArray &bytes)
{
    // Captures copies, because the task may run after the caller's arguments are gone. An
    // exception from the blocking form reaches the caller through the future.
    return offThread([path, bytes] {
        safeWriteAsBytesBlocking(path, bytes);
        return path;
    });
}

QFuture<QString> safeWriteAsString(const QString &path, const QString &text)
{
    return offThread([path, text] {
        safeWriteAsStringBlocking(path, text);
        return path;
    });
}

QFuture<void> safeDelete(const QString &path, bool recursive)
{
    return offThread([path, recursive] { safeDeleteBlocking(path, recursive); });
}

QFuture<QString> safeCopy(const QString &source, const QString &target)
{
    return offThread([source, target] {
        safeCopyBlocking(source, target);
        return target;
    });
}

} // namespace FileExt

/*
 * Loads and replaces a JSON object stored in one file, and moves unreadable files aside under a
 * timestamped name. Loading and writing both prepare the directory first; loading then sorts what
 * it finds into loaded, damaged or unavailable, while writing fills a temporary file, flushes it
 * and renames it over the target. setAside() hands the stored path to setAsideDamagedFile(), which
 * can also take companion files along. The object never changes its path, so successive calls
 * share only the file system.
 */
#include "common/key_value_file.h"

#include "common/json_parse.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace {

// Makes sure `dir` exists and can take new files. A directory we create ourselves is private to the user.
bool prepareDirectory(const QString &dir)
{
    if (dir.isEmpty())
        return false;
    const QByteArray native = QFile::encodeName(dir);
    struct stat st
    {
    };
    if (::stat(native.constData(), &st) != 0) {
        const QString parent = QFileInfo(dir).absolutePath();
        if (parent != dir && !QDir().mkpath(parent))
            return false;
        // Only this last component gets mode 0700; missing parents come from mkpath() with its
        // default permissions. EEXIST is accepted because another process may create the directory
        // after the stat() above, and the second stat() fills st for the type check below.
        if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST)
            return false;
        if (::stat(native.constData(), &st) != 0)
            return false;
    }
    return S_ISDIR(st.st_mode) && ::access(native.constData(), W_OK | X_OK) == 0;
}

bool isBlank(const QByteArray &bytes)
{
    // all_of is true for an empty range, so a file of zero bytes counts as blank too.
    return std::all_of(bytes.begin(), bytes.end(),
                       [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; });
}

bool writeAll(int fd, const std::string &text)
{
    const char *data = text.data();
    std::size_t left = text.size();
    while (left > 0) {
        // write() may take fewer bytes than asked: if 4 of 10 are written, data moves on by 4 and
        // left becomes 6. EINTR means nothing was written, so the same range is tried again.
        const ssize_t written = ::write(fd, data, left);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += written;
        left -= static_cast<std::size_t>(written);
    }
    return true;
}

// Makes the rename itself durable; a failure here does not undo a completed write.
void syncDirectory(const QByteArray &dir)
{
    const int fd = ::open(dir.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

} // namespace

KeyValueFile::KeyValueFile(QString path) : m_path(std::move(path)) {}

KeyValueFile::LoadResult KeyValueFile::load() const
{
    // The directory test includes write permission, so a readable file in a read-only directory
    // still yields Unavailable.
    if (m_path.isEmpty() || !prepareDirectory(QFileInfo(m_path).absolutePath()))
        return {LoadStatus::Unavailable, nlohmann::ordered_json::object()};

    struct stat st
    {
    };
    const QByteArray native = QFile::encodeName(m_path);
    if (::stat(native.constData(), &st) != 0) {
        if (errno == ENOENT) // no file yet, or a dangling link that the first write replaces
            return {LoadStatus::Loaded, nlohmann::ordered_json::object()};
        return {LoadStatus::Damaged, nlohmann::ordered_json::object()};
    }
    // Tested before opening, because opening a FIFO for reading could block until a writer
    // appears.
    if (!S_ISREG(st.st_mode))
        return {LoadStatus::Damaged, nlohmann::ordered_json::object()};

    QFile file(m_path);
    if (!file.open(QIODevice::ReadOnly))
        return {LoadStatus::Damaged, nlohmann::ordered_json::object()};
    const QByteArray bytes = file.readAll();
    // Must come before the blank test: a failed read can return no bytes, which would otherwise
    // pass for an empty but valid file.
    if (file.error() != QFileDevice::NoError)
        return {LoadStatus::Damaged, nlohmann::ordered_json::object()};
    // A file cut off before its first byte (an older writer that truncated first) holds no preference.
    if (isBlank(bytes))
        return {LoadStatus::Loaded, nlohmann::ordered_json::object()};

    auto values = jsontext::parse(bytes);
    if (values.is_discarded() || !values.is_object())
        return {LoadStatus::Damaged, nlohmann::ordered_json::object()};
    return {LoadStatus::Loaded, std::move(values)};
}

bool KeyValueFile::write(const nlohmann::ordered_json &values) const
{
    const QFileInfo info(m_path);
    const QString dir = info.absolutePath();
    if (m_path.isEmpty() || !prepareDirectory(dir))
        return false;

    std::string text;
    try {
        // Indent -1 gives one compact line. The replace handler puts U+FFFD in place of invalid
        // UTF-8, where the default handler would throw.
        text = values.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
    } catch (...) {
        return false;
    }

    // The same directory means the same file system, which rename() requires. mkostemp()
    // overwrites the six X characters in this buffer, so afterwards it holds the real name for
    // rename() and unlink().
    QByteArray temp =
        QFile::encodeName(dir + QLatin1Char('/') + temporaryNamePrefix(m_path) + QLatin1String("XXXXXX"));
    const int fd = ::mkostemp(temp.data(), O_CLOEXEC); // exclusive create, mode 0600
    if (fd < 0)
        return false;
    // The data is flushed before the rename; otherwise a crash could leave the final name pointing
    // at content that never reached the disk.
    bool ok = writeAll(fd, text) && ::fchmod(fd, 0600) == 0 && ::fsync(fd) == 0;
    // close() stands first so that the descriptor is released even when ok is already false.
    ok = ::close(fd) == 0 && ok;
    if (ok)
        ok = ::rename(temp.constData(), QFile::encodeName(m_path).constData()) == 0;
    if (!ok) {
        ::unlink(temp.constData());
        return false;
    }
    syncDirectory(QFile::encodeName(dir));
    return true;
}

QString KeyValueFile::temporaryNamePrefix(const QString &path)
{
    return QLatin1Char('.') + QFileInfo(path).fileName() + QLatin1String(".tmp-");
}

bool KeyValueFile::setAside() const
{
    return !setAsideDamagedFile(m_path).isEmpty();
}

namespace {

// Renames `from` to `to` unless something sits at `to`: 0, or the reason it did not (EEXIST: taken).
int renameWithoutReplacing(const QByteArray &from, const QByteArray &to)
{
    if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0)
        return 0;
    if (errno != EINVAL && errno != ENOSYS)
        return errno;
    // The file system cannot rename without replacing; check first (nothing else writes here).
    struct stat st
    {
    };
    // lstat() does not follow links, so a dangling link at the target also counts as taken.
    if (::lstat(to.constData(), &st) == 0)
        return EEXIST;
    return ::rename(from.constData(), to.constData()) == 0 ? 0 : errno;
}

} // namespace

QString setAsideDamagedFile(const QString &path, const QDateTime &now, QLatin1String mark,
                            const QList<QLatin1String> &companions)
{
    if (path.isEmpty())
        return {};
    const QByteArray from = QFile::encodeName(path);
    // The stamp has whole seconds only, so two files set aside within one second get the same base
    // name; the numbered attempts below keep them apart.
    const QString base = path + mark + now.toUTC().toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'"));
    for (int attempt = 1; attempt <= 1000; ++attempt) {
        const QString target = attempt == 1 ? base : base + QLatin1Char('-') + QString::number(attempt);
        const int failed = renameWithoutReplacing(from, QFile::encodeName(target));
        // Only a taken name leads to another attempt, up to "-1000". Any other error, such as a
        // missing source, ends the call with nothing moved.
        if (failed == EEXIST)
            continue;
        if (failed != 0)
            return {};
        QList<QLatin1String> moved;
        int companionFailed = 0;
        for (const QLatin1String suffix : companions) {
            const QByteArray companion = QFile::encodeName(path + suffix);
            struct stat st
            {
            };
            // From here the main file has already moved. A companion that does not exist is
            // skipped; any other lstat() error leads to the undo below.
            if (::lstat(companion.constData(), &st) != 0) {
                if (errno == ENOENT)
                    continue;
                companionFailed = errno;
                break;
            }
            companionFailed = renameWithoutReplacing(companion, QFile::encodeName(target + suffix));
            if (companionFailed != 0)
                break;
            moved.append(suffix);
        }
        if (companionFailed == 0)
            return target;
        // Half a set aside is worse than none (a log left behind would be read into a fresh file).
        for (auto suffix = moved.crbegin(); suffix != moved.crend(); ++suffix)
            ::rename(QFile::encodeName(target + *suffix).constData(),
                     QFile::encodeName(path + *suffix).constData());
        ::rename(QFile::encodeName(target).constData(), from.constData());
        // A companion's name was taken, so the whole group tries the next number and the suffixes
        // keep matching. Other errors would not go away with a new name.
        if (companionFailed != EEXIST)
            return {};
    }
    return {};
}

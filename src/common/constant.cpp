/*
 * Picks the path of the core's local socket and computes interface margins and heights from the
 * text scale. The path is built once, on first use: a private directory is created under the
 * runtime directory, or else under the temporary one, and a random file name is added. Asking for
 * the socket's directory goes through the same path, so it can be the call that creates it. The
 * dimension functions keep no state.
 */
#include "common/constant.h"

#include "common/num_ext.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {
// Longest path a Unix socket address can hold, without the terminating zero.
constexpr std::size_t kSocketPathLimit = sizeof(sockaddr_un::sun_path) - 1;
constexpr int kDirectoryAttempts = 8;

// A directory only we can enter: ours, a real directory (not a link), no access for group or others.
bool isPrivateDirectory(const QByteArray &path)
{
    struct stat info
    {
    };
    // lstat does not follow links, so a link to a directory fails the S_ISDIR test. The mask 077
    // covers every permission bit of group and others.
    if (::lstat(path.constData(), &info) != 0)
        return false;
    return S_ISDIR(info.st_mode) && info.st_uid == ::geteuid() && (info.st_mode & 077) == 0;
}

QString socketFileName()
{
    return QStringLiteral("tarvoSocket_%1.sock").arg(QRandomGenerator::system()->bounded(10000));
}

// Creates "<parent>/morvane-<16 random hex digits>" with mode 0700, or gives an empty text.
QString makePrivateDirectory(const QString &parent, qsizetype reserve)
{
    if (parent.isEmpty() || !QDir::isAbsolutePath(parent))
        return {};
    for (int attempt = 0; attempt < kDirectoryAttempts; ++attempt) {
        const QString name = QStringLiteral("morvane-%1")
                                 .arg(QRandomGenerator::system()->generate64(), 16, 16, QLatin1Char('0'));
        const QString path = QDir::cleanPath(parent) + QLatin1Char('/') + name;
        const QByteArray native = QFile::encodeName(path);
        // Measured in encoded bytes and before mkdir, so a parent that is too long leaves no
        // directory behind. Under "/run/user/1000" the directory takes 39 bytes; with a reserve of
        // 20 the whole path is 59.
        if (static_cast<std::size_t>(native.size() + reserve) > kSocketPathLimit)
            return {};
        if (::mkdir(native.constData(), 0700) != 0) {
            // Only a name already taken is worth another random try; other errors would come back
            // each time.
            if (errno == EEXIST)
                continue;
            return {};
        }
        // A strict umask may have taken the owner's bits too; set the mode exactly, then check it.
        if (::chmod(native.constData(), 0700) != 0 || !isPrivateDirectory(native))
            return {};
        return path;
    }
    return {};
}
} // namespace

namespace constant_detail {
QString makeUnixSocketPath(const QString &runtimeDirectory, const QString &temporaryDirectory)
{
    const QString fileName = socketFileName();
    // The slash plus the file name: "tarvoSocket_42.sock" has 19 bytes, so 20 are reserved.
    const qsizetype reserve = 1 + QFile::encodeName(fileName).size();
    QString directory;
    // The runtime directory is used only if it is itself private; the temporary directory is not
    // held to that, since it is normally shared.
    if (!runtimeDirectory.isEmpty() && isPrivateDirectory(QFile::encodeName(runtimeDirectory)))
        directory = makePrivateDirectory(runtimeDirectory, reserve);
    if (directory.isEmpty())
        directory = makePrivateDirectory(temporaryDirectory, reserve);
    if (directory.isEmpty()) {
        throw std::runtime_error("cannot create a private directory for the core socket: " +
                                 std::string(std::strerror(errno)));
    }
    return directory + QLatin1Char('/') + fileName;
}
} // namespace constant_detail

const QString &unixSocketPath()
{
    // If the initialiser throws, the static stays uninitialised, which is why a later call runs it
    // again.
    static const QString path =
        constant_detail::makeUnixSocketPath(qEnvironmentVariable("XDG_RUNTIME_DIR"), QDir::tempPath());
    return path;
}

QString unixSocketDirectory()
{
    return QFileInfo(unixSocketPath()).path();
}

QMarginsF baseInfoEdgeInsets(double textScale)
{
    const double side = NumExt::mAp(16, textScale);
    return QMarginsF(side, side, side, side);
}

QMarginsF listHeaderPadding(double textScale)
{
    return QMarginsF(NumExt::mAp(16, textScale), NumExt::mAp(24, textScale), NumExt::mAp(8, textScale),
                     NumExt::mAp(8, textScale));
}

double getWidgetHeight(double rows, double textScale)
{
    const double gap = NumExt::mAp(14, textScale);
    // There is one gap fewer than rows: with a scaled height of 80 and gap of 14, two rows give 2
    // * 94 - 14 = 174. Zero rows would give -14, hence the lower bound.
    return std::max(0.0, rows * (NumExt::ap(80, textScale) + gap) - gap);
}

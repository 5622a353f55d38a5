#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace {

// Preferences, secure preferences and the application paths of this program live in a directory of
// its own, set before anything reads the environment.
struct PrivateHome
{
    PrivateHome()
    {
        static QTemporaryDir dir;
        const QByteArray root = QFile::encodeName(dir.path());
        qputenv("HOME", root);
        qputenv("XDG_DATA_HOME", root + "/data");
        qputenv("XDG_CONFIG_HOME", root + "/config");
        qputenv("XDG_CACHE_HOME", root + "/cache");
        QDir().mkpath(dir.path() + QStringLiteral("/data"));
    }
} privateHome;

} // namespace

/*
 * Checks where AppMark::loadAsset looks for an image, using two copies of one relative path told
 * apart by colour. The red copy under the current directory must be ignored, and the green one
 * under an XDG_DATA_DIRS entry must be found.
 */
#include "widgets/window_app_icon.h"

#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// The mark comes from beside the program or from its installed data, never from the folder the program
// was started in.
TEST(AppMarkTest, TheAssetIsNeverTakenFromTheWorkingDirectory)
{
    QTemporaryDir dir;
    const QString asset = QStringLiteral("assets/images/icon.png");
    const auto put = [&](const QString &folder, QColor color) {
        QDir().mkpath(QDir(folder).filePath(QStringLiteral("assets/images")));
        QImage image(4, 4, QImage::Format_ARGB32);
        image.fill(color);
        ASSERT_TRUE(image.save(QDir(folder).filePath(asset)));
    };
    const QString working = dir.filePath(QStringLiteral("downloads"));
    const QString installed = dir.filePath(QStringLiteral("share"));
    put(working, Qt::red);
    put(installed + QLatin1Char('/') + QCoreApplication::applicationName(), Qt::green);
    const QString previous = QDir::currentPath();
    const QByteArray dataDirs = qgetenv("XDG_DATA_DIRS");
    QDir::setCurrent(working);
    // At this point the green copy is not on the search path yet, so a non-null result could not
    // be blamed on it.
    const QPixmap fromWorking = AppMark::loadAsset(asset);
    qputenv("XDG_DATA_DIRS", installed.toUtf8());
    const QPixmap shipped = AppMark::loadAsset(asset);
    qputenv("XDG_DATA_DIRS", dataDirs);
    // The working directory belongs to the whole process, so it is reset before the checks, where
    // a failing ASSERT leaves the test early.
    QDir::setCurrent(previous);

    EXPECT_TRUE(fromWorking.isNull());
    ASSERT_FALSE(shipped.isNull());
    EXPECT_EQ(shipped.toImage().pixelColor(1, 1), QColor(Qt::green));
}

} // namespace

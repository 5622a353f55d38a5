#pragma once

#include "common/app_path.h"
#include "common/common_print.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QList>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>
#include <optional>

// A desktop made of scripts: fake gsettings, kwriteconfig6, kwriteconfig5 and which in a temporary
// directory put first on PATH. Each records its name and arguments (one call per line, fields
// separated by \037) in calls.log. `which` finds only the tools installed here, so the real system's
// tools never take part. HOME, XDG_CURRENT_DESKTOP and the application-support directory point into
// the temporary directory while the fixture lives.
class FakeDesktop : public ::testing::Test
{
  protected:
    void SetUp() override;
    void TearDown() override;

    // Installs the fake tools named (any of gsettings, kwriteconfig6, kwriteconfig5); `which` is always
    // there unless removeWhich() is called.
    void install(const QStringList &tools);
    void removeWhich();
    void setDesktop(const std::optional<QString> &currentDesktop);
    // The `call`-th run (counting from 1) of `tool` exits with 1.
    void failAt(const QString &tool, int call);
    // Every run of `tool` hangs.
    void hang(const QString &tool);

    QString home() const { return m_dir->path() + "/home"; }
    QString kioslaverc() const { return home() + "/.config/kioslaverc"; }
    QString markerPath() const;
    void writeMarker();
    bool markerExists() const;

    // The recorded calls, each as the tool name followed by its arguments.
    QList<QStringList> calls() const;
    void clearCalls();
    const QStringList &logLines() const { return m_logLines; }
    bool logged(const QString &fragment) const;

    QString binDir() const { return m_dir->path() + "/bin"; }

  private:
    struct SavedVariable
    {
        QByteArray name;
        bool wasSet;
        QByteArray value;
    };

    void writeScript(const QString &name, const QString &body);
    void saveAndSet(const QByteArray &name, const std::optional<QByteArray> &value);

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<AppPath> m_paths;
    std::unique_ptr<AppPathOverride> m_override;
    QList<SavedVariable> m_saved;
    QStringList m_logLines;
};

// Argument lists written the way the tools expect them.
QStringList gsettingsCall(const QString &schema, const QString &key, const QString &value);
QStringList kwriteCall(const QString &tool, const QString &file, const QString &key, const QString &value);
QStringList whichCall(const QString &tool);

// The start commands of each back end. The switch itself (mode, ProxyType) is written last, after every
// address it switches to, so the desktop never points at a host or port left from before.
QList<QStringList> gsettingsStart(const QString &schema, const QString &ignoreHosts, const QString &port);
QList<QStringList> kdeStart(const QString &tool, const QString &file, const QString &noProxyFor,
                            const QString &port);

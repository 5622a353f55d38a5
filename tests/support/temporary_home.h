#pragma once

#include <QDir>
#include <QString>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace testsupport {

// The whole test program's home in a temporary directory: HOME and the XDG data, config and cache folders
// point into it, so the preferences (and the saved panel token) of one run never meet another's. Register
// it as a global test environment; it is set before the first test reads the environment.
class TemporaryHome : public ::testing::Environment
{
  public:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        qputenv("HOME", m_dir.path().toUtf8());
        qputenv("XDG_DATA_HOME", (m_dir.path() + QStringLiteral("/data")).toUtf8());
        qputenv("XDG_CONFIG_HOME", (m_dir.path() + QStringLiteral("/config")).toUtf8());
        qputenv("XDG_CACHE_HOME", (m_dir.path() + QStringLiteral("/cache")).toUtf8());
        QDir().mkpath(m_dir.path() + QStringLiteral("/data"));
    }

  private:
    QTemporaryDir m_dir;
};

} // namespace testsupport

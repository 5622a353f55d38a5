#pragma once

#include "common/common_print.h"
#include "manager/shell_hooks.h"

#include <QCoreApplication>
#include <QStringList>
#include <gtest/gtest.h>

// Every test starts with no frame actions wired and a captured log, and leaves both as it found them.
class ShellFixture : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        saved = shellHooks();
        shellHooks() = ShellHooks{};
        commonPrint().setOutput([this](const QString &line) { logLines.append(line); });
    }
    void TearDown() override
    {
        shellHooks() = saved;
        commonPrint().setOutput({});
    }

    // Runs what was queued for the next event-loop turn.
    static void nextTurn()
    {
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
    }

    int logCount(const QString &needle) const
    {
        int count = 0;
        for (const QString &line : logLines)
            count += line.contains(needle) ? 1 : 0;
        return count;
    }

    ShellHooks saved;
    QStringList logLines;
};

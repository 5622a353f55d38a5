#include "models/common.h"

#include "common/app_path.h"
#include "common/snowflake.h"

#include <QDir>
#include <QFile>
#include <QtConcurrent/QtConcurrentRun>
#include <qcoro/qcorofuture.h>
#include <stdexcept>

using record_text::textOf;

Script Script::create(const QString &label)
{
    return Script{.id = snowflake().id(), .label = label, .lastUpdateTime = QDateTime::currentDateTime()};
}

template <> Script fromJson<Script>(const Json &json)
{
    return Script{
        .id = readField<qint64>(json, "id"),
        .label = readField<QString>(json, "label"),
        .lastUpdateTime = readField<QDateTime>(json, "lastUpdateTime"),
    };
}

Json toJson(const Script &script)
{
    return Json{{"id", script.id}, {"label", script.label}, {"lastUpdateTime", script.lastUpdateTime}};
}

QString textForm(const Script &script)
{
    return QStringLiteral("Script(id: ") + QString::number(script.id) + QStringLiteral(", label: ") +
           script.label + QStringLiteral(", lastUpdateTime: ") + textOf(script.lastUpdateTime) +
           QStringLiteral(")");
}

size_t qHash(const Script &script, size_t seed)
{
    return qHashMulti(seed, QStringLiteral("Script"), script.id, script.label, script.lastUpdateTime);
}

namespace {
// The workers report failures as values: an exception thrown on a pool thread would reach the caller
// only as an anonymous "unhandled exception".
struct ScriptFileRead
{
    std::optional<QString> text;
    QString error;
};

ScriptFileRead readScriptFile(const QString &file)
{
    QFile input(file);
    if (!input.exists())
        return {};
    if (!input.open(QIODevice::ReadOnly))
        return {std::nullopt, input.errorString()};
    return {QString::fromUtf8(input.readAll()), QString()};
}

QString writeScriptFile(const QString &file, const QString &content)
{
    // A script can carry secrets of the user's own rules: it is private from the moment it exists (the
    // file 0600 and new folders 0700, whatever the umask), written beside and renamed over so a failed
    // save never leaves half a script behind.
    try {
        FileExt::safeWriteAsStringBlocking(file, content);
    } catch (const std::exception &error) {
        return QString::fromUtf8(error.what());
    }
    return QString();
}
} // namespace

namespace ScriptExt {
QString path(const Script &script, const QString &scriptsDirectory)
{
    return QDir(scriptsDirectory).filePath(QString::number(script.id) + QStringLiteral(".js"));
}

// The futures are named locals on purpose: g++ 12 destroys temporaries of a co_await expression twice.
QCoro::Task<std::optional<QString>> content(Script script, QString scriptsDirectory)
{
    QFuture<ScriptFileRead> reading = QtConcurrent::run(readScriptFile, path(script, scriptsDirectory));
    ScriptFileRead read = co_await reading;
    if (!read.error.isEmpty())
        throw std::runtime_error("cannot read script file: " + read.error.toStdString());
    co_return read.text;
}

QCoro::Task<Script> save(Script script, QString content, QString scriptsDirectory)
{
    QFuture<QString> writing = QtConcurrent::run(writeScriptFile, path(script, scriptsDirectory), content);
    const QString error = co_await writing;
    if (!error.isEmpty())
        throw std::runtime_error("cannot write script file: " + error.toStdString());
    script.lastUpdateTime = QDateTime::currentDateTime();
    co_return script;
}
} // namespace ScriptExt

QString textForm(const Field &field)
{
    return QStringLiteral("Field(label: ") + field.label + QStringLiteral(", value: ") + field.value +
           QStringLiteral(", validator: ") +
           (field.validator ? QStringLiteral("Closure") : QStringLiteral("null")) + QStringLiteral(")");
}

QString textForm(const FileInfo &info)
{
    return QStringLiteral("FileInfo(size: ") + QString::number(info.size) +
           QStringLiteral(", lastModified: ") + textOf(info.lastModified) + QStringLiteral(")");
}

size_t qHash(const FileInfo &info, size_t seed)
{
    return qHashMulti(seed, QStringLiteral("FileInfo"), info.size, info.lastModified);
}

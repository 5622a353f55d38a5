#pragma once

#include "common/json_read.h"
#include "enums/enums.h"
#include "models/group.h"
#include "models/record_support.h"

#include <QDateTime>
#include <QMetaType>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>
#include <utility>

// The small records shared across the program. The proxy group records (models/group.h) belong to the
// same family and come with this header.

// An override script of a profile. Its text lives in the file "<id>.js" of the scripts folder.
struct Script
{
    qint64 id = 0;
    QString label;
    QDateTime lastUpdateTime;

    // A new script: a fresh time-ordered id, the label and the current local time.
    static Script create(const QString &label);

    bool operator==(const Script &) const = default;
};

template <> Script fromJson<Script>(const Json &json);
Json toJson(const Script &script);
QString textForm(const Script &script);
size_t qHash(const Script &script, size_t seed = 0);

namespace ScriptExt {
// The script's file: the id in decimal followed by ".js", inside `scriptsDirectory`.
QString path(const Script &script, const QString &scriptsDirectory);

// The file's text, or nothing when the file does not exist. Throws when it exists but cannot be read.
QCoro::Task<std::optional<QString>> content(Script script, QString scriptsDirectory);

// Writes the text to the script's file (creating missing folders first, replacing the file whole)
// and returns a copy stamped now. The database is the caller's business. Throws when the write fails.
QCoro::Task<Script> save(Script script, QString content, QString scriptsDirectory);
} // namespace ScriptExt

// The outcome of a core command as the action layer sees it.
template <typename T> struct Result
{
    std::optional<T> data;
    ResultType type = ResultType::success;
    // The error text; empty on success.
    QString message;

    static Result success(T data) { return Result{std::move(data), ResultType::success, QString()}; }
    // Also with an empty message, this is an error.
    static Result error(QString message)
    {
        return Result{std::nullopt, ResultType::error, std::move(message)};
    }

    bool operator==(const Result &) const = default;
};

// "Result<QString>(data: ..., type: ResultType.success, message: )".
template <typename T> QString textForm(const Result<T> &result)
{
    return QStringLiteral("Result<") + QString::fromUtf8(QMetaType::fromType<T>().name()) +
           QStringLiteral(">(data: ") + record_text::textOf(result.data) + QStringLiteral(", type: ") +
           textForm(result.type) + QStringLiteral(", message: ") + result.message + QStringLiteral(")");
}

// The check the edit dialog runs on a value: an error text, or nothing when the value is fine.
using FieldValidate = std::function<std::optional<QString>(const QString &)>;

// One entry being edited in the list and map input pages.
struct Field
{
    QString label;
    // Empty for a new entry.
    QString value;
    // Held by pointer so that copies of a field compare equal while fields given different functions
    // do not (functions have no equality of their own).
    std::shared_ptr<const FieldValidate> validator;

    // Nothing when the field has no validator or the validator accepts the value.
    std::optional<QString> validate(const QString &text) const
    {
        return validator && *validator ? (*validator)(text) : std::nullopt;
    }

    bool operator==(const Field &) const = default;
};

inline std::shared_ptr<const FieldValidate> makeValidator(FieldValidate validate)
{
    return std::make_shared<const FieldValidate>(std::move(validate));
}

QString textForm(const Field &field);

// Size and modification time of a resource file.
struct FileInfo
{
    qint64 size = 0;
    QDateTime lastModified;

    bool operator==(const FileInfo &) const = default;
};

QString textForm(const FileInfo &info);
size_t qHash(const FileInfo &info, size_t seed = 0);

// An installed application. Only the element type of a list that stays empty on this platform.
struct Package
{
    QString packageName;
    QString label;
    bool isSystem = false;
    QDateTime lastUpdateTime;

    bool operator==(const Package &) const = default;
};

#pragma once

#include <QString>
#include <QStringList>
#include <optional>

// Where a path the program built for a file of its own stands. The program reads and writes only inside
// its own folders and never follows a link out of them; when it cannot use a path it says what is wrong
// there, not merely that it refused.
struct OwnedPath
{
    // The path as it may be handed on (canonical), when it may be used.
    std::optional<QString> path;
    // Otherwise what is wrong and where, in the user's language.
    QString problem;
};

enum class PathUse {
    // The file must be there, and a link at its place lead no further than the program's folders.
    read,
    // The file may be missing, and its folders too; a link at its own place is replaced by the write,
    // never followed.
    write,
};

// `path` against `roots`, the program's folders: the path must lie inside one of them, reached through no
// link that leads out of them, and name no folder.
OwnedPath ownedFile(const QString &path, const QStringList &roots, PathUse use);

// The same for a file the program writes into its application-support directory; throws
// std::runtime_error with the problem.
void requireWritableOwnedFile(const QString &path);

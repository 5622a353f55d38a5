#include "common/owned_path.h"

#include "common/app_path.h"
#include "l10n/app_localizations.h"

#include <QDir>
#include <QFileInfo>
#include <stdexcept>

namespace {

bool isInside(const QString &path, const QString &root)
{
    return !root.isEmpty() && path.startsWith(root + QLatin1Char('/'));
}

bool insideAny(const QString &path, const QStringList &roots)
{
    for (const QString &root : roots) {
        if (isInside(path, root))
            return true;
    }
    return false;
}

OwnedPath refused(QString problem)
{
    return OwnedPath{.path = std::nullopt, .problem = std::move(problem)};
}

} // namespace

OwnedPath ownedFile(const QString &path, const QStringList &roots, PathUse use)
{
    const AppLocalizations &texts = appLocalizations();
    const bool mustExist = use == PathUse::read;
    if (path.isEmpty())
        return refused(texts.corePathRefused());
    const QString absolute = QDir::cleanPath(QFileInfo(path).absoluteFilePath());

    // The folders as the program names them, and as they are on disk (one of them may itself be reached
    // through a link, which is the user's choice and fine).
    QStringList canonicalRoots;
    QString named;
    QString namedCanonical;
    for (const QString &root : roots) {
        const QString clean = QDir::cleanPath(QFileInfo(root).absoluteFilePath());
        const QString canonical = QFileInfo(clean).canonicalFilePath();
        if (!canonical.isEmpty())
            canonicalRoots << canonical;
        if (named.isEmpty() && isInside(absolute, clean)) {
            named = clean;
            namedCanonical = canonical;
        }
    }

    // Walks down from the folder the path names, one entry at a time, so that a link on the way is found
    // where it is rather than only by where the path ends up.
    QString reached;
    QStringList rest;
    if (!named.isEmpty() && !namedCanonical.isEmpty()) {
        reached = namedCanonical;
        rest = absolute.mid(named.size() + 1).split(QLatin1Char('/'), Qt::SkipEmptyParts);
    } else {
        // Not spelled inside: inside only if it resolves there, as a path of a folder's other name does.
        QString existing = absolute;
        while (!existing.isEmpty() && !QFileInfo::exists(existing) && !QFileInfo(existing).isSymLink()) {
            rest.prepend(QFileInfo(existing).fileName());
            existing = QFileInfo(existing).absolutePath() == existing ? QString()
                                                                      : QFileInfo(existing).absolutePath();
        }
        const QString canonical = existing.isEmpty() ? QString() : QFileInfo(existing).canonicalFilePath();
        if (canonical.isEmpty() || !(insideAny(canonical, canonicalRoots) ||
                                     (canonicalRoots.contains(canonical) && !rest.isEmpty())))
            return refused(texts.corePathRefused());
        reached = canonical;
    }

    for (qsizetype i = 0; i < rest.size(); ++i) {
        const bool last = i + 1 == rest.size();
        const QString next = reached + QLatin1Char('/') + rest.at(i);
        const QFileInfo entry(next);
        if (entry.isSymLink()) {
            // The place of a file being written: the write replaces the link, it never writes through it.
            if (last && !mustExist)
                return OwnedPath{.path = next, .problem = {}};
            const QString target = entry.canonicalFilePath();
            // A link to nothing: what it should lead to is missing, wherever that is.
            if (target.isEmpty())
                return refused(texts.pathNotFound(next));
            if (!insideAny(target, canonicalRoots))
                return refused(texts.pathLinksOutside(next, target));
            reached = target;
            continue;
        }
        if (!entry.exists()) {
            if (mustExist)
                return refused(texts.pathNotFound(next));
            // Nothing further down can be there: the write makes the folders itself.
            QString whole = next;
            for (qsizetype j = i + 1; j < rest.size(); ++j)
                whole += QLatin1Char('/') + rest.at(j);
            return OwnedPath{.path = whole, .problem = {}};
        }
        reached = next;
    }
    if (QFileInfo(reached).isDir())
        return refused(texts.pathIsFolder(reached));
    return OwnedPath{.path = reached, .problem = {}};
}

void requireWritableOwnedFile(const QString &path)
{
    const OwnedPath owned = ownedFile(path, {appPath().homeDirPath()}, PathUse::write);
    if (!owned.path)
        throw std::runtime_error(owned.problem.toStdString());
}

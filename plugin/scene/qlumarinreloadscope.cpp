/*
 * Works out what a reload compiles anew by following the compiled files' uses backwards from the
 * changes. Cases that cannot be followed return early; otherwise the directly touched files seed a
 * worklist that spreads to their users, and the resulting set is checked for size and singletons.
 * Every refusal returns with partial false, an empty drop set and a reason.
 */
#include "qlumarinreloadscope.h"

#include <QtCore/qhash.h>

QT_BEGIN_NAMESPACE

QString QLumarinReloadScope::folderOf(const QString &path)
{
    const int slash = path.lastIndexOf(QLatin1Char('/'));
    if (slash < 0)
        return QString();
    // A root keeps its slash, since cutting it would leave an empty string or a bare colon;
    // "x/b.qml" also has its slash at 1 but gives "x".
    const bool top = slash == 0 || (slash == 1 && path.startsWith(QLatin1Char(':')));
    return path.left(top ? slash + 1 : slash);
}

QLumarinReloadScope::Decision
QLumarinReloadScope::decide(const QVector<QLumarinQtPrivate::CompiledFile> &compiled,
                            const Changes &changes, const QSet<QString> &singletons)
{
    Decision decision;
    if (changes.everything) {
        decision.reason = QStringLiteral("the app's copies of the files were cleared");
        return decision;
    }
    for (const QString &file : changes.files) {
        // Which modules and types a folder has is cached apart from any one file.
        if (file.endsWith(QLatin1String("/qmldir"))) {
            decision.reason = QStringLiteral("a qmldir changed");
            return decision;
        }
    }

    QHash<QString, QVector<int>> users; // path -> the compiled files that use it
    QVector<int> pending;
    for (int i = 0; i < compiled.size(); ++i) {
        const QLumarinQtPrivate::CompiledFile &file = compiled.at(i);
        if (!file.complete) {
            // An error may stand for what it could not find, with no trace of it kept.
            decision.reason = QStringLiteral("a file did not compile or is still loading");
            return decision;
        }
        if (file.module) {
            decision.reason = QStringLiteral("the scene uses an ECMAScript module");
            return decision;
        }
        for (const QString &used : file.uses)
            users[used].append(i);
        bool changed
            = changes.files.contains(file.path) || changes.folders.contains(folderOf(file.path));
        for (const QString &folder : file.importedFolders)
            changed = changed || changes.folders.contains(folder);
        if (changed)
            pending.append(i);
    }

    while (!pending.isEmpty()) {
        const QLumarinQtPrivate::CompiledFile &file = compiled.at(pending.takeLast());
        // A file can be queued several times, through different users or a cycle; skipping repeats
        // makes the loop end.
        if (decision.drop.contains(file.path))
            continue;
        decision.drop.insert(file.path);
        pending += users.value(file.path);
    }
    // With 256 files, 128 to drop means a full reload and 127 a partial one.
    if (compiled.size() >= s_largeScene && 2 * decision.drop.size() >= compiled.size()) {
        decision.drop.clear();
        decision.reason = QStringLiteral("most of the scene changed");
        return decision;
    }
    // Checked after the spread, so a singleton that merely uses a changed file counts too.
    for (const QString &path : qAsConst(decision.drop)) {
        // An engine holds a singleton's instance apart from the files that use it.
        if (singletons.contains(path)) {
            decision.drop.clear();
            decision.reason = QStringLiteral("a singleton changed");
            return decision;
        }
    }
    // Also reached with nothing to drop, when the changes touch no compiled file.
    decision.partial = true;
    return decision;
}

QT_END_NAMESPACE

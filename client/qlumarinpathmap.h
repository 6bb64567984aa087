#ifndef QLUMARINPATHMAP_H
#define QLUMARINPATHMAP_H

#include <QtCore/qlist.h>
#include <QtCore/qstring.h>
#include <QtCore/qstringlist.h>

QT_BEGIN_NAMESPACE

// Serves a path prefix of the app from a local folder (`--map APP_PREFIX=LOCAL_DIR`): a
// resource prefix such as ":/qml" lets the developer edit the QML the app has compiled in, an
// absolute prefix such as "/opt/app/qml" the QML installed on a device. The map only
// translates names; whether the local file may be served is decided by the same rules as for
// every root, by the caller.
class QLumarinPathMap
{
public:
    struct Mapping
    {
        QString appPrefix; // ":/qml", "/opt/app/qml"
        QString localDir; // canonical
    };

    // Serves appPrefix from localDir; a relative localDir is taken from baseDir. False, with
    // the reason, for a prefix that is neither a resource nor an absolute path, or a local
    // folder that does not exist.
    bool add(const QString &appPrefix, const QString &localDir, const QString &baseDir,
             QString *errorMessage = nullptr);

    QList<Mapping> mappings() const { return m_mappings; }

    // The local path for an app path under a prefix (the longest prefix wins); empty when no
    // prefix covers it or when ".." leads out of the mapped folder. A resource name without a
    // slash after the colon (":x", which "qrc:x" gives) is the same file as ":/x".
    QString toLocal(const QString &appPath) const;
    // The app's name for a local path under a mapped folder; empty when none covers it.
    QString toApp(const QString &localPath) const;
    // For an app folder above one or more prefixes, the next names toward them (":/" gives
    // "qml" for ":/qml"); empty for every other path.
    QStringList namesTowardPrefixes(const QString &appPath) const;

    // The prefix form of an app path: "qrc:/x/", "qrc:///x", "qrc:x", ":x" and ":/x/" all give
    // ":/x"; the resource root is ":/".
    static QString normalizedAppPath(const QString &path);

private:
    // The mapping whose side (prefix or folder) covers path most closely, and what lies below.
    const Mapping *longestMatch(const QString &path, QString Mapping::*side, QString *rest) const;

    QList<Mapping> m_mappings;
};

QT_END_NAMESPACE

#endif // QLUMARINPATHMAP_H

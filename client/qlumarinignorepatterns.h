// The files the user asked to leave alone (--ignore, "ignore" in lumarin.json): they are
// neither watched nor pushed, though an app that asks for one still gets it. A pattern is a
// shell wildcard matched against a file's name and against its path below each root it lies
// in, so "*.swp" and "generated/*" both do what they say. The files this process writes (its
// output redirected into a project folder, say) are left alone the same way: watching them
// would make every line it prints a change.
#ifndef QLUMARINIGNOREPATTERNS_H
#define QLUMARINIGNOREPATTERNS_H

#include <QtCore/qregularexpression.h>
#include <QtCore/qset.h>
#include <QtCore/qstringlist.h>
#include <QtCore/qvector.h>

QT_BEGIN_NAMESPACE

class QLumarinIgnorePatterns
{
public:
    QLumarinIgnorePatterns() = default;
    explicit QLumarinIgnorePatterns(const QStringList &patterns,
                                    const QStringList &ownFiles = QStringList());

    // The regular files this process has open for writing, canonical: its standard output and
    // error when they go to a file, and any log it keeps.
    static QStringList filesOpenForWriting();

    // Whether a local path (absolute, canonical) below one of the roots matches a pattern.
    bool matches(const QString &localPath, const QStringList &roots) const;

private:
    QVector<QRegularExpression> m_patterns;
    QSet<QString> m_ownFiles;
};

QT_END_NAMESPACE

#endif // QLUMARINIGNOREPATTERNS_H

// The files the user asked to leave alone (--ignore, "ignore" in lumarin.json): they are
// neither watched nor pushed, though an app that asks for one still gets it. A pattern is a
// shell wildcard matched against a file's name and against its path below each root it lies
// in, so "*.swp" and "generated/*" both do what they say.
#ifndef QLUMARINIGNOREPATTERNS_H
#define QLUMARINIGNOREPATTERNS_H

#include <QtCore/qregularexpression.h>
#include <QtCore/qstringlist.h>
#include <QtCore/qvector.h>

QT_BEGIN_NAMESPACE

class QLumarinIgnorePatterns
{
public:
    QLumarinIgnorePatterns() = default;
    explicit QLumarinIgnorePatterns(const QStringList &patterns);

    // Whether a local path (absolute, canonical) below one of the roots matches a pattern.
    bool matches(const QString &localPath, const QStringList &roots) const;

private:
    QVector<QRegularExpression> m_patterns;
};

QT_END_NAMESPACE

#endif // QLUMARINIGNOREPATTERNS_H

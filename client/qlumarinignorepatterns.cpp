/*
 * Compiles each wildcard once into a regular expression, then tests a path against them all, by
 * its name and by its part below every root that holds it.
 */
#include "qlumarinignorepatterns.h"

QT_BEGIN_NAMESPACE

QLumarinIgnorePatterns::QLumarinIgnorePatterns(const QStringList &patterns)
{
    for (const QString &pattern : patterns)
        m_patterns.append(
            QRegularExpression(QRegularExpression::wildcardToRegularExpression(pattern)));
}

bool QLumarinIgnorePatterns::matches(const QString &localPath, const QStringList &roots) const
{
    if (m_patterns.isEmpty())
        return false;
    const QString name = localPath.section(QLatin1Char('/'), -1);
    for (const QString &root : roots) {
        // The added slash keeps a root such as /p/app from covering /p/app2/Main.qml.
        if (!localPath.startsWith(root + QLatin1Char('/')))
            continue;
        const QString relative = localPath.mid(root.size() + 1);
        for (const QRegularExpression &pattern : m_patterns) {
            if (pattern.match(relative).hasMatch() || pattern.match(name).hasMatch())
                return true;
        }
    }
    return false;
}

QT_END_NAMESPACE

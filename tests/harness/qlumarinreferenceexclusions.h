#ifndef QLUMARINREFERENCEEXCLUSIONS_H
#define QLUMARINREFERENCEEXCLUSIONS_H

#include <QtCore/qset.h>
#include <QtCore/qstring.h>

QT_BEGIN_NAMESPACE

// The plain definition the exclusion tree must agree with: the set of stored paths; a path is
// excluded when a stored path equals it or is followed in it by '/'; admitting a path unmarks
// every stored path that is a character prefix of it. Shared by the tree's test and its fuzzer;
// header only, so the fuzzer needs nothing else of the harness.
class QLumarinReferenceExclusions
{
public:
    void exclude(const QString &path)
    {
        if (!path.isEmpty())
            m_stored.insert(path);
    }

    void admit(const QString &path)
    {
        if (path.isEmpty())
            return;
        for (auto it = m_stored.begin(); it != m_stored.end();) {
            if (path.startsWith(*it))
                it = m_stored.erase(it);
            else
                ++it;
        }
    }

    bool isExcluded(const QString &path) const
    {
        if (path.isEmpty())
            return true;
        for (const QString &stored : m_stored) {
            if (path == stored
                || (path.size() > stored.size() && path.startsWith(stored)
                    && path.at(stored.size()) == QLatin1Char('/')))
                return true;
        }
        return false;
    }

    const QSet<QString> &stored() const { return m_stored; }

private:
    QSet<QString> m_stored;
};

QT_END_NAMESPACE

#endif // QLUMARINREFERENCEEXCLUSIONS_H

#ifndef QLUMARINEXCLUSIONTREE_H
#define QLUMARINEXCLUSIONTREE_H

#include <QtCore/qhash.h>
#include <QtCore/qstring.h>

QT_BEGIN_NAMESPACE

// The paths that are never asked of the client: a compressed character trie over the exact
// UTF-16 path strings. A stored path excludes itself and everything below it ("/etc" excludes
// "/etc/passwd" but not "/etcetera"). Not locked: the file loader serialises every call.
class QLumarinExclusionTree
{
public:
    QLumarinExclusionTree() = default;
    Q_DISABLE_COPY(QLumarinExclusionTree)

    void exclude(const QString &path);
    void admit(const QString &path);
    bool isExcluded(const QString &path) const;

private:
    struct PrefixNode
    {
        PrefixNode() = default;
        ~PrefixNode();
        Q_DISABLE_COPY(PrefixNode)

        void excludeFrom(const QString &path, int index);
        void admitFrom(const QString &path, int index);
        int matchFrom(const QString &path, int index) const;
        void splitAt(int position);
        void addLeaf(const QString &path, int index);

        // The characters after this node's key character, which its parent's hash holds.
        QString text;
        QHash<QChar, PrefixNode *> children;
        bool terminal = false;
    };

    PrefixNode m_rootNode;
};

QT_END_NAMESPACE

#endif // QLUMARINEXCLUSIONTREE_H

/*
 * Keeps paths in a trie whose nodes hold runs of characters, walked by loops from the root.
 * Excluding adds or splits nodes and marks the one where the path ends, admitting clears marks
 * along a path, and a lookup looks for a marked node that covers the path. Nodes stay until the
 * tree is destroyed, so admitting leaves unmarked ones behind.
 */
#include "qlumarinexclusiontree.h"

QT_BEGIN_NAMESPACE

void QLumarinExclusionTree::exclude(const QString &path)
{
    if (!path.isEmpty())
        m_rootNode.excludeFrom(path, 0);
}

void QLumarinExclusionTree::admit(const QString &path)
{
    if (!path.isEmpty())
        m_rootNode.admitFrom(path, 0);
}

bool QLumarinExclusionTree::isExcluded(const QString &path) const
{
    // An empty path counts as excluded, since it can never be stored.
    return path.isEmpty() || m_rootNode.matchFrom(path, 0) > 0;
}

QLumarinExclusionTree::PrefixNode::~PrefixNode()
{
    qDeleteAll(children);
}

// The node keeps the first `position` characters of its text; the rest, with the old children
// and mark, moves into one new child keyed by the character at `position`.
void QLumarinExclusionTree::PrefixNode::splitAt(int position)
{
    PrefixNode *tail = new PrefixNode;
    tail->text = text.mid(position + 1);
    // Swapping empties this node's hash, so each child keeps a single owner and is deleted once.
    tail->children.swap(children);
    tail->terminal = terminal;
    // The key has to be read before the truncation cuts it off.
    children.insert(text.at(position), tail);
    text.truncate(position);
    terminal = false;
}

void QLumarinExclusionTree::PrefixNode::addLeaf(const QString &path, int index)
{
    PrefixNode *leaf = new PrefixNode;
    leaf->text = path.mid(index + 1);
    leaf->terminal = true;
    children.insert(path.at(index), leaf);
}

void QLumarinExclusionTree::PrefixNode::excludeFrom(const QString &path, int index)
{
    const int length = path.size();
    PrefixNode *node = this;
    for (;;) {
        if (!node->text.isEmpty()) {
            if (index == length) {
                node->splitAt(0);
                node->terminal = true;
                return;
            }
            const int textLength = node->text.size();
            for (int k = 0; k < textLength; ++k) {
                // With "/etc" stored, excluding "/env" parts at k = 1: the node keeps "e", and its
                // children become 't' holding "c" and 'n' holding "v".
                if (node->text.at(k) != path.at(index)) {
                    node->splitAt(k);
                    node->addLeaf(path, index);
                    return;
                }
                ++index;
                // The path ends inside the text, as "/et" does in "/etc". If both end together,
                // the loop finishes and the node is marked below without a split.
                if (k + 1 < textLength && index == length) {
                    node->splitAt(k + 1);
                    node->terminal = true;
                    return;
                }
            }
        }
        if (index == length) {
            node->terminal = true;
            return;
        }
        PrefixNode *child = node->children.value(path.at(index));
        if (!child) {
            node->addLeaf(path, index);
            return;
        }
        node = child;
        ++index;
    }
}

// A marked ancestor would still exclude the path, so the mark of each node passed is cleared:
// admitting "/etc/passwd" also lifts "/etc", and with it "/etc/hosts".
void QLumarinExclusionTree::PrefixNode::admitFrom(const QString &path, int index)
{
    const int length = path.size();
    PrefixNode *node = this;
    for (;;) {
        const int textLength = node->text.size();
        for (int k = 0; k < textLength; ++k, ++index) {
            if (index == length || node->text.at(k) != path.at(index)) {
                // The mark moves into the tail, so admitting "/etc" leaves a stored "/etc/ssl"
                // excluded.
                node->splitAt(k);
                return;
            }
        }
        node->terminal = false;
        if (index == length)
            return;
        node = node->children.value(path.at(index));
        if (!node)
            return;
        ++index;
    }
}

// Returns the length of the stored path that covers this one, or -1: with "/etc" stored,
// "/etc/passwd" gives 4 and "/etcetera" gives -1.
int QLumarinExclusionTree::PrefixNode::matchFrom(const QString &path, int index) const
{
    const int length = path.size();
    const PrefixNode *node = this;
    if (index == length)
        return node->text.isEmpty() && node->terminal ? length : -1;
    for (;;) {
        const int textLength = node->text.size();
        for (int k = 0; k < textLength; ++k) {
            if (node->text.at(k) != path.at(index))
                return -1;
            if (++index == length)
                return k + 1 == textLength && node->terminal ? length : -1;
        }
        // The path goes on past this node: a stored path followed by '/' excludes it.
        const QChar next = path.at(index);
        if (node->terminal && next == QLatin1Char('/'))
            return index;
        node = node->children.value(next);
        if (!node)
            return -1;
        if (++index == length)
            return node->text.isEmpty() && node->terminal ? length : -1;
    }
}

QT_END_NAMESPACE

// Random sequences of exclude, admit and isExcluded on QLumarinExclusionTree, checked after
// every step against a plain reference model: the set of stored paths, where a path is excluded
// when a stored path equals it or is followed in it by '/', and admitting a path unmarks every
// stored path that is a character prefix of it. The answers must never depend on how the tree
// happens to be split.
#include "loader/qlumarinexclusiontree.h"
#include "qlumarinreferenceexclusions.h"

#include <QtCore/qset.h>
#include <QtCore/qstring.h>
#include <QtCore/qvector.h>
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

// A small alphabet makes shared prefixes, splits and separators likely; it holds a resource
// colon, a non-ASCII letter, a lone surrogate and a NUL, all plain code units to the tree.
const char16_t s_alphabet[] = { u'/', u'a', u'b', u'c', u':', u'.', u'\u00e9', u'\xd83d', u'\0' };

QString takePath(FuzzedDataProvider &input)
{
    const int length = input.ConsumeIntegralInRange<int>(0, 12);
    QString path;
    for (int i = 0; i < length && input.remaining_bytes() > 0; ++i)
        path += QChar(s_alphabet[input.ConsumeIntegralInRange<int>(0, std::size(s_alphabet) - 1)]);
    return path;
}

void check(const QLumarinExclusionTree &tree, const QLumarinReferenceExclusions &model,
           const QString &path)
{
    const bool expected = model.isExcluded(path);
    if (tree.isExcluded(path) == expected)
        return;
    std::fprintf(stderr, "isExcluded(\"%s\") should be %s; stored:\n", path.toUtf8().constData(),
                 expected ? "true" : "false");
    for (const QString &stored : model.stored())
        std::fprintf(stderr, "  \"%s\"\n", stored.toUtf8().constData());
    std::abort();
}

// The paths around a stored one where the answers change: itself, one code unit shorter, with a
// separator or another character after it, and below it.
void checkAround(const QLumarinExclusionTree &tree, const QLumarinReferenceExclusions &model,
                 const QString &path)
{
    check(tree, model, path);
    check(tree, model, path.left(path.size() - 1));
    check(tree, model, path + QLatin1Char('/'));
    check(tree, model, path + QLatin1Char('a'));
    check(tree, model, path + QLatin1String("/a"));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    FuzzedDataProvider input(data, size);
    QLumarinExclusionTree tree;
    QLumarinReferenceExclusions model;
    QVector<QString> used;

    while (input.remaining_bytes() > 0) {
        const int operation = input.ConsumeIntegralInRange<int>(0, 2);
        const QString path = takePath(input);
        used.append(path);
        switch (operation) {
        case 0:
            tree.exclude(path);
            model.exclude(path);
            break;
        case 1:
            tree.admit(path);
            model.admit(path);
            break;
        default:
            break;
        }
        checkAround(tree, model, path);
    }
    for (const QString &path : qAsConst(used))
        checkAround(tree, model, path);
    for (const QString &path : model.stored())
        checkAround(tree, model, path);
    return 0;
}

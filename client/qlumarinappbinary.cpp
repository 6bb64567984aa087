/*
 * Maps a program file into memory and walks its ELF section headers to the dynamic section, whose
 * needed library names decide the Qt major version. Headers and dynamic entries are copied out
 * through one bounds check, so a file too short for its own headers ends the walk instead of being
 * read past its end. The remaining functions only build text: the client's name for a Qt version,
 * and the message for an app without the service, which uses that name.
 */
#include "qlumarinappbinary.h"

#include <QtCore/qdatastream.h>
#include <QtCore/qfile.h>

#include <cstring>
#include <elf.h>

QT_BEGIN_NAMESPACE

namespace {

template<typename T> bool readAt(const uchar *data, qint64 size, quint64 offset, T *out)
{
    // Subtracting after the first test cannot wrap, as offset + sizeof(T) could for a huge offset.
    // With size 100, offset 90 and a 16-byte T, 10 bytes remain and the read is refused.
    if (offset > quint64(size) || quint64(size) - offset < sizeof(T))
        return false;
    // Copied rather than cast, since an offset taken from the file need not be aligned for T.
    std::memcpy(out, data + offset, sizeof(T));
    return true;
}

// The DT_NEEDED names of a 64-bit little-endian ELF file of this machine's kind, by its
// section headers: the dynamic section and the string table it links to.
QList<QByteArray> neededLibraries(const uchar *data, qint64 size)
{
    QList<QByteArray> needed;
    Elf64_Ehdr header;
    // The entry size must match because the walk below steps by sizeof(Elf64_Shdr).
    if (!readAt(data, size, 0, &header) || std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0
        || header.e_ident[EI_CLASS] != ELFCLASS64 || header.e_ident[EI_DATA] != ELFDATA2LSB
        || header.e_shentsize != sizeof(Elf64_Shdr)) {
        return needed;
    }
    for (quint32 i = 0; i < header.e_shnum; ++i) {
        Elf64_Shdr dynamic;
        if (!readAt(data, size, header.e_shoff + quint64(i) * sizeof(Elf64_Shdr), &dynamic))
            return needed;
        // Only the first dynamic section counts: the function returns after it, whatever it held.
        if (dynamic.sh_type != SHT_DYNAMIC)
            continue;
        Elf64_Shdr strings;
        if (!readAt(data, size, header.e_shoff + quint64(dynamic.sh_link) * sizeof(Elf64_Shdr),
                    &strings)) {
            return needed;
        }
        for (quint64 at = 0; at + sizeof(Elf64_Dyn) <= dynamic.sh_size; at += sizeof(Elf64_Dyn)) {
            Elf64_Dyn entry;
            if (!readAt(data, size, dynamic.sh_offset + at, &entry) || entry.d_tag == DT_NULL)
                break;
            if (entry.d_tag != DT_NEEDED || entry.d_un.d_val >= strings.sh_size)
                continue;
            const quint64 start = strings.sh_offset + entry.d_un.d_val;
            if (start >= quint64(size))
                continue;
            const quint64 limit = qMin<quint64>(strings.sh_offset + strings.sh_size, size);
            const char *name = reinterpret_cast<const char *>(data + start);
            needed.append(QByteArray(name, int(qstrnlen(name, uint(limit - start)))));
        }
        return needed;
    }
    return needed;
}

} // namespace

int QLumarinAppBinary::qtMajorVersion(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    const qint64 size = file.size();
    // An empty file is not mapped. The mapping lasts only as long as the file object, so the names
    // are copied into byte arrays.
    const uchar *data = size > 0 ? file.map(0, size) : nullptr;
    if (!data)
        return 0;
    for (const QByteArray &library : neededLibraries(data, size)) {
        // A prefix match, so that a versioned name such as libQt5Core.so.5 counts too.
        if (library.startsWith("libQt5Core.so"))
            return 5;
        if (library.startsWith("libQt6Core.so"))
            return 6;
    }
    return 0;
}

QString QLumarinAppBinary::clientFor(int qtMajorVersion)
{
    // Any value but 5 goes into the name, so callers must rule out 0 first.
    return qtMajorVersion == 5 ? QStringLiteral("lumarin")
                               : QStringLiteral("lumarin-qt%1").arg(qtMajorVersion);
}

// A build with Qt 5 gives the general message whatever the version, as does a version of 0.
QString QLumarinAppBinary::serviceMissing(const QString &app, int dataStreamVersion)
{
    // The connection speaks the lower of the two Qts' stream versions: below this program's
    // own, the app is built against an older Qt, whose plugin this build does not provide.
    if (dataStreamVersion > 0 && dataStreamVersion < QDataStream::Qt_DefaultCompiledVersion
        && QT_VERSION_MAJOR > 5) {
        return QStringLiteral("the app at %1 is a Qt 5 app, and %2 previews Qt %3 apps: preview "
                              "it with %4")
            .arg(app, clientFor(QT_VERSION_MAJOR))
            .arg(QT_VERSION_MAJOR)
            .arg(clientFor(5));
    }
    return QStringLiteral("the app at %1 has no Lumarin service: the qmldbg_lumarin plugin was "
                          "not found (install it into Qt's qmltooling folder, or point "
                          "QT_PLUGIN_PATH at its plugins folder)")
        .arg(app);
}

QT_END_NAMESPACE

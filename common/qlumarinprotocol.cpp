/*
 * Writes frame statistics to a QDataStream, and reads them and string lists back; no field is
 * tagged, so reader and writer must agree on order.
 */
#include "qlumarinprotocol.h"

QT_BEGIN_NAMESPACE

QDataStream &operator<<(QDataStream &stream, const FpsInfo &info)
{
    return stream << info.syncCount << info.syncShortestMs << info.syncLongestMs << info.syncSumMs
                  << info.renderCount << info.renderShortestMs << info.renderLongestMs
                  << info.renderSumMs;
}

// Mirrors operator<< field for field; change both together.
QDataStream &operator>>(QDataStream &stream, FpsInfo &info)
{
    return stream >> info.syncCount >> info.syncShortestMs >> info.syncLongestMs >> info.syncSumMs
        >> info.renderCount >> info.renderShortestMs >> info.renderLongestMs >> info.renderSumMs;
}

namespace QLumarinProtocol {

QStringList readStringList(QDataStream &stream)
{
    quint32 count = 0;
    stream >> count;
    QStringList list;
    for (quint32 i = 0; i < count; ++i) {
        QString element;
        stream >> element;
        // With count 5 but three strings present, the fourth read fails and all are dropped; only
        // the stream's status tells this from an empty list.
        if (stream.status() != QDataStream::Ok)
            return QStringList();
        list.append(element);
    }
    return list;
}

} // namespace QLumarinProtocol

QT_END_NAMESPACE

// Readings done ahead on a reader thread, in their order, while the GUI thread answers the app's
// Requests: the rest of the files of the folders an app's main file imports, which the app is
// about to ask for in an order of its own. Whoever comes to a reading first does it: take()
// hands over one that is read, and one that is not is left to the caller and no longer read
// here. At most a budget of bytes waits to be taken; past it the thread stops, and the caller
// reads the rest itself.
#ifndef QLUMARINPREFETCH_H
#define QLUMARINPREFETCH_H

#include "qlumarinservingpolicy.h"

#include <QtCore/qhash.h>
#include <QtCore/qmutex.h>
#include <QtCore/qset.h>

#include <memory>
#include <optional>

QT_BEGIN_NAMESPACE

class QThreadPool;

class QLumarinPrefetch
{
public:
    using Reading = QLumarinServingPolicy::Reading;

    ~QLumarinPrefetch() { stop(); }
    // Reads `readings` in order on one thread of `pool`, each prepared and for a path of its
    // own.
    void start(QThreadPool *pool, const QLumarinFileServer &server, QVector<Reading> readings,
               qint64 budget);
    // The reading of `appPath` if it has been read; otherwise nothing, and it is not read here.
    std::optional<Reading> take(const QString &appPath);
    // Nothing more is read, and what was read is let go.
    void stop();

private:
    struct State
    {
        QMutex lock;
        QHash<QString, Reading> read;
        QSet<QString> takenElsewhere;
        qint64 heldBytes = 0;
        bool stopped = false;
    };
    std::shared_ptr<State> m_state;
};

QT_END_NAMESPACE

#endif // QLUMARINPREFETCH_H

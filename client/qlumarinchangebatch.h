// The watcher's changes on their way through the serving policy, in slices: a batch of
// hundreds of thousands (a rescan after the kernel's queue overflowed) would keep the GUI
// thread from keys and timeouts for seconds. Each slice's plan is carried out as it comes, so
// its files go out meanwhile; changes that come while a batch is worked through join it; what
// reloads is decided once, in the plan of the batch's last slice. A big listing is read on a
// thread of its own, the batch waiting for it. Lives in the GUI thread.
#ifndef QLUMARINCHANGEBATCH_H
#define QLUMARINCHANGEBATCH_H

#include "qlumarinservingpolicy.h"

#include <QtCore/qobject.h>
#include <QtCore/qset.h>
#include <QtCore/qstringlist.h>
#include <QtCore/qthreadpool.h>
#include <QtCore/qtimer.h>

QT_BEGIN_NAMESPACE

class QLumarinChangeBatch : public QObject
{
    Q_OBJECT
public:
    explicit QLumarinChangeBatch(QLumarinServingPolicy *policy, QObject *parent = nullptr);
    ~QLumarinChangeBatch() override;

    // Changed paths as the watcher reports them, and those it found on disk. The first slice
    // is worked through at once: a save or two is planned before this returns.
    void add(const QStringList &localPaths, const QSet<QString> &seenExisting);
    bool isBusy() const { return m_next < m_paths.size(); }

    // How long one slice may keep the GUI thread.
    static constexpr int s_sliceMs = 10;
    // A listed folder this large (its own size on disk: some thousands of names) is read on a
    // thread of its own while the batch waits.
    static constexpr qint64 s_bigListingBytes = 64 * 1024;

Q_SIGNALS:
    // A slice of the batch is planned: its paths, and the plan to carry out. The last slice's
    // plan holds the reload, if any; the others never reload.
    void planned(const QStringList &localPaths, QLumarinServingPolicy::Plan *plan);

private:
    void work();
    // The first path of [from, to) that is a big listing not read ahead yet; -1: none.
    int firstBigListing(int from, int to) const;
    void readAhead(const QString &localPath);

    QLumarinServingPolicy *m_policy;
    QStringList m_paths;
    QSet<QString> m_seenExisting;
    int m_next = 0; // the first path not worked through
    int m_planned = 0; // the first path not in a plan yet
    QLumarinServingPolicy::Plan m_plan;
    QTimer m_nextSlice;
    bool m_working = false;
    bool m_waiting = false; // for a listing read ahead
    QThreadPool m_reader;
};

QT_END_NAMESPACE

#endif // QLUMARINCHANGEBATCH_H

#ifndef FRAMEDURATIONS_H
#define FRAMEDURATIONS_H

#include <QtCore/qelapsedtimer.h>
#include <QtCore/qglobal.h>

QT_BEGIN_NAMESPACE

// The durations of one per-frame phase of the scene graph over one reporting period. Written
// by the frame hooks (on the rendering thread with the threaded render loop), read and cleared
// by the handler once a second on the GUI thread.
//
// A plain record without a lock of its own: the handler keeps both of its records under one
// mutex (QLumarinHandler::m_frameLock), taken by every hook, by the report and by the resets, so
// the hand-over between the two threads is safe and a report never loses a frame counted while
// it is being made.
struct FrameDurations
{
    QElapsedTimer stopwatch;
    qint64 pendingMs = -1;
    quint16 shortestMs = 65535;
    quint16 longestMs = 0;
    quint16 sumMs = 0;
    quint16 count = 0;

    void start() { stopwatch.start(); }
    void measure() { pendingMs = stopwatch.elapsed(); }
    void commit();
    void clearStatistics();
    void reset();
};

QT_END_NAMESPACE

#endif // FRAMEDURATIONS_H

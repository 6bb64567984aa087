#ifndef QLUMARINSCENESTATE_H
#define QLUMARINSCENESTATE_H

#include <QtCore/qhash.h>
#include <QtCore/qobject.h>
#include <QtCore/qpointer.h>
#include <QtCore/qstringlist.h>
#include <QtCore/qtimer.h>
#include <QtCore/qvariant.h>
#include <QtCore/qvector.h>

QT_BEGIN_NAMESPACE

class QQuickItem;

// What a user navigates by in a scene (view positions, the pages of a StackView or a Loader,
// what was typed, checked or set), carried from the scene a reload discards to the one it
// creates. Objects are matched by their path from the root: one step per object, its type
// (the QML file's name for a component of the user's, Qt's class otherwise), then
// "(objectName)" when it has one, else "#id" when it has one, then "[n]" when it is not the
// first sibling with all of that.
//
// Only what the user changed travels: each value is recorded as its object was made (a scene
// as it is created, a page when its StackView or Loader makes it), and a value that still
// equals that record is the file's, not the user's. When the file itself now makes the object
// with another value than before, the file wins.
//
// Lives in the GUI thread with the scene.
class QLumarinSceneState : public QObject
{
    Q_OBJECT
public:
    explicit QLumarinSceneState(QObject *parent = nullptr);
    ~QLumarinSceneState() override;

    // A new scene as its files made it: records every tracked value, and from now on each
    // page its StackViews and Loaders make.
    void track(QObject *root);
    // The scene that is about to go: what the user changed in it, for the next one. What was
    // left waiting by an earlier reload (a page that failed to load) joins it.
    void takeSnapshot(QObject *root);
    bool hasSnapshot() const { return !m_snapshot.isEmpty(); }
    // Applies the snapshot to a new scene that track() has seen. Emits restored once every
    // value is applied or given up: at once, or when a view's model has filled and an
    // asynchronous Loader's item is there (or not, in time).
    void restore(QObject *root);
    bool isRestoring() const { return m_restoring; }
    // Gives up on values still waiting: restored is emitted now if it has not been.
    void settle();
    // Forgets the snapshot, what waits, and the records of the scene: the next one starts
    // fresh.
    void reset();

    // The path of object below root, as snapshots address it; empty when object is not in
    // root's tree as walked.
    static QString pathOf(QObject *root, QObject *object);

    // An object's type as the paths name it, and its id in the file that declares it (empty
    // when none); ids are read once per context into cache, valid while the scene lives.
    using IdCache = QHash<const void *, QHash<const QObject *, QString>>;
    static QString typeName(const QObject *object);
    static QString idOf(IdCache &cache, const QObject *object);

    // How long a restore waits for a view's model to fill or a Loader's item to load.
    static constexpr int s_modelWaitMs = 500;

Q_SIGNALS:
    // kept: values restored; skipped: values whose object was gone or of another type, that
    // could not be written, or that the file changed.
    void restored(quint32 kept, quint32 skipped);

private Q_SLOTS:
    // Connected through meta-methods: the senders' classes are private to Qt Quick.
    void pageMadeSlot();
    void loaderLoadedSlot();
    void countChangedSlot();
    void loaderStatusSlot();

private:
    struct Saved
    {
        QByteArray name;
        QVariant value;
        QVariant made;
    };
    struct Entry
    {
        QVector<Saved> values;
        bool hasStack = false;
        QStringList stack; // a StackView's pages: the file each came from, empty when none
        QStringList stackMade;
        QStringList pageSteps; // the path step of each page
    };
    struct Made
    {
        QPointer<QObject> object;
        QVector<QVariant> values;
        QStringList stack;
    };
    struct Pending
    {
        QPointer<QObject> object;
        QVector<Saved> values;
    };
    // A Loader still loading its file, and what goes below it.
    struct PendingLoader
    {
        QPointer<QObject> loader;
        QString path;
        QHash<QString, Entry> entries;
    };
    class Walker;
    friend class Walker;

    void recordMade(QObject *root, bool onlyNew);
    // Applies what the snapshot has for top (at topPath) and below it; walker is that of the
    // scene top is in.
    void restoreBelow(Walker &walker, QObject *top, const QString &topPath);
    void restoreStack(QObject *view, const QString &path, const Entry &entry, const Made *made);
    void restoreFocus(QObject *root);
    void noteMadeLater(QObject *object, const QString &path, Walker &walker);
    void remakeMadeLater(QObject *root);
    // The object at path below root, as snapshots address it; null when there is none.
    static QObject *objectAt(QObject *root, const QString &path);
    // The item of root's window that has the focus, if any but the window's own content item.
    static const QQuickItem *focusedItemOf(QObject *root);
    // Counts what is left in the snapshot as skipped, and empties it.
    void skipLeftovers();
    void watch(QObject *object, const char *property, const char *slot, bool on);
    void applyPending(bool giveUp);
    void finishIfSettled();
    void finish();
    // The snapshot's values below path (and at path itself, withItself) wait for the next
    // scene instead of being counted now.
    void deferTree(const QString &path, bool withItself);
    QHash<QString, Entry> takeTree(const QString &path, bool withItself);
    // Writes saved and counts it: kept when it changed what was there, skipped when refused.
    void apply(QObject *object, const Saved &saved);
    // The values an entry would restore, as the counts have them.
    static quint32 countOf(const Entry &entry);
    // Writes value; false when the object refuses it. changed: it differs from what was there.
    static bool writeValue(QObject *object, const QByteArray &name, const QVariant &value,
                           bool *changed);

    QHash<QObject *, Made> m_made;
    QHash<QString, Entry> m_snapshot;
    QString m_focusPath; // of the item that had the focus when the snapshot was taken
    // An item JavaScript made with createObject, to make again.
    struct MadeLater
    {
        QString parentPath;
        QString file; // made from a file as a whole
        QString componentId; // made from an inline Component, by its id
        QVariantMap properties; // its own, as createObject's initial properties
    };
    QVector<MadeLater> m_madeLater;
    // What a scene could not take (a page whose file failed): offered to the next one.
    QHash<QString, Entry> m_deferred;
    // Deferred page tails of a StackView: the stack the scene showed, the pages that follow.
    struct StackTail
    {
        QStringList base;
        QStringList files;
        QStringList steps;
    };
    QHash<QString, StackTail> m_deferredStacks;
    QVector<Pending> m_pending;
    QVector<PendingLoader> m_pendingLoaders;
    QTimer m_pendingTimer;
    quint32 m_kept = 0;
    quint32 m_skipped = 0;
    bool m_restoring = false;
};

QT_END_NAMESPACE

#endif // QLUMARINSCENESTATE_H

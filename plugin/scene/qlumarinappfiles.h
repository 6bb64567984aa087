#ifndef QLUMARINAPPFILES_H
#define QLUMARINAPPFILES_H

#include <QtCore/qhash.h>
#include <QtCore/qpair.h>
#include <QtCore/qpointer.h>
#include <QtCore/qset.h>
#include <QtCore/qurl.h>
#include <QtCore/qvector.h>

QT_BEGIN_NAMESPACE

class QObject;

// The files an application's own scene holds on to. A QQmlApplicationEngine app keeps its
// scene alive (hidden) beside the one served, and Qt's caches hand the served scene whatever
// that scene still holds: its pictures, its singletons. This notes what each file was at the
// last load, so that only a file that changed is let go of. Lives in the GUI thread.
class QLumarinAppFiles
{
public:
    // True when the file behind url differs from the one seen at the last look; the first look
    // only notes it. A URL with no file behind it (http:) never changes.
    bool hasChanged(const QUrl &url);

    // The application's own image items whose file changed let go of it, so that purging the
    // pixmap cache drops the old picture ...
    void releaseChangedImages();
    // ... and take the file again once the cache is purged, as the new scene does.
    void reloadReleasedImages();

    // Qt's FontLoader registers the font of a URL once and hands every later loader of that URL
    // the id it got, for as long as the application runs; Qt 6's ShaderEffect keeps the shaders
    // it read by file. The files of the ready FontLoaders and of the ShaderEffects under root
    // are noted ...
    void noteFontsAndShaders(QObject *root);
    // ... and so are those of the application's own windows. A noted font file that changed
    // since is registered again from its new bytes under the same ids, so that the next scene's
    // loaders, and its texts, get the new font; when a shader file changed, the windows release
    // what their scene graphs keep, and Qt reads every shader file again. Called once the
    // served scene is gone.
    void reloadChangedFontsAndShaders();

private:
    static qint64 stampOf(const QUrl &url);
    void noteFontsAndShadersIn(const QSet<QObject *> &objects);
    struct NotedFont
    {
        QString family; // the first family of its font
        QVector<int> ids; // its registrations, once it was registered again
    };
    static bool registerFontAgain(const QUrl &url, NotedFont *font);

    QHash<QUrl, qint64> m_stamps;
    QVector<QPair<QPointer<QObject>, QUrl>> m_released;
    QHash<QUrl, NotedFont> m_fonts;
    QSet<QUrl> m_shaders;
};

QT_END_NAMESPACE

#endif // QLUMARINAPPFILES_H

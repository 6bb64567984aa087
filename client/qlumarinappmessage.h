// What a line from the app means: an error that names a place in a file (the engine's own
// warnings, "file:///p/main.qml:74:55: Cannot assign to non-existent property", a ReferenceError,
// a type a Loader cannot make) or plain output (console.log, Qt's own remarks). One rule for
// every way a message reaches the client: the app's standard error, the service's Error
// packets, and messages that come with a context of their own (a debug message's file, line
// and column). Places are decoded from the URLs the engine prints (spaces, non-ASCII and
// percent signs included) into the app's file names: a local path, or ":/..." for a resource.
// A plain value; no thread of its own.
#ifndef QLUMARINAPPMESSAGE_H
#define QLUMARINAPPMESSAGE_H

#include <QtCore/qstring.h>
#include <QtCore/qurl.h>
#include <QtCore/qvector.h>

QT_BEGIN_NAMESPACE

class QLumarinPathMap;

class QLumarinAppMessage
{
public:
    struct Place
    {
        QString file; // as the app names it; empty when the message names none
        int line = 0; // 0: not known
        int column = 0; // 0: not known
        QString text; // the message without its place

        // "file:line:column: text", leaving out what is not known, as editors expect it.
        QString toString() const;
    };

    bool isError = false;
    // The cause: for "Type Swatch unavailable" at a use, the place inside Swatch.qml.
    Place place;
    // Where a failing component was used, from the outermost use inwards.
    QVector<Place> uses;

    // One line of the app's output. The context, when the channel gives one, places a line that
    // names no place itself; it does not make the line an error (console.log has one too).
    static QLumarinAppMessage classify(const QString &text, const QUrl &url = QUrl(), int line = 0,
                                       int column = 0);
    // An error report of the service (a component's errors, one a line, or a message of its
    // own): every error in it, each cause with its uses.
    static QVector<QLumarinAppMessage> errorsIn(const QString &report);
    // The app's file name for a URL or path the engine printed ("file:///a%20b/c.qml",
    // "qrc:/x.qml", "/a/c.qml"); empty for anything else.
    static QString fileName(const QString &urlOrPath);

    // The message without the cause's place, followed by the uses, one a line.
    QString message() const;
    // The cause's place and the message, followed by the uses.
    QString toString() const;
    // Files the map serves from local folders named by their local paths.
    void localize(const QLumarinPathMap &map);
};

QT_END_NAMESPACE

#endif // QLUMARINAPPMESSAGE_H

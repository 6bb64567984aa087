#ifndef QLUMARINPROJECTFILE_H
#define QLUMARINPROJECTFILE_H

#include "qlumarinoptions.h"
#include "qlumarinpathmap.h"

#include <QtCore/qstring.h>
#include <QtCore/qstringlist.h>

QT_BEGIN_NAMESPACE

// The project file `lumarin.json` in a project's folder: what the command line would say
// otherwise. Every key is optional; relative paths are taken from the file's folder.
//
//     {
//         "main": "qml/main.qml",
//         "roots": ["qml", "../shared"],
//         "maps": { ":/qml": "qml" },
//         "importPaths": ["imports"],
//         "ignore": ["*.swp", "generated/*"],
//         "keepState": false,
//         "overlay": false
//     }
//
// A file that cannot be used gives one message that names the file and the problem (where in
// the file, which key, what was expected), and nothing of it is used.
class QLumarinProjectFile
{
public:
    static QString fileName() { return QStringLiteral("lumarin.json"); }
    // The nearest project file at or above folder, as editors look for their settings; empty
    // when there is none.
    static QString find(const QString &folder);
    // Fills in what the options leave open from their project file: the one for the folder
    // given as the main file, or the main file's folder, or workingDir (relative names are
    // taken from there). A list the command line gave replaces the file's. -1 when the options
    // are complete; otherwise UsageError for a malformed file or MissingFile when no main file
    // is named, with the message in *output.
    static int complete(QLumarinOptions *options, const QString &workingDir, QString *output);

    // Reads the file; false with errorString() when it cannot be read or is malformed.
    bool load(const QString &path);
    QString errorString() const { return m_error; }

    QString mainFile() const { return m_main; } // absolute; empty when not given
    QStringList roots() const { return m_roots; } // absolute
    QLumarinPathMap maps() const { return m_maps; }
    QStringList importPaths() const { return m_importPaths; } // absolute
    QStringList ignorePatterns() const { return m_ignore; } // wildcard patterns, as written
    bool keepState() const { return m_keepState; } // true unless the file says false
    bool overlay() const { return m_overlay; } // true unless the file says false

private:
    bool fail(const QString &problem, const QString &where = QString());

    QString m_path;
    QString m_error;
    QString m_main;
    QStringList m_roots;
    QLumarinPathMap m_maps;
    QStringList m_importPaths;
    QStringList m_ignore;
    bool m_keepState = true;
    bool m_overlay = true;
};

QT_END_NAMESPACE

#endif // QLUMARINPROJECTFILE_H

// What every fuzz target that needs an application sets up first: a headless Qt with the
// unix event dispatcher, and temporary HOME and XDG folders, so that no run reads or writes
// the user's own settings.
#ifndef LUMARINFUZZENVIRONMENT_H
#define LUMARINFUZZENVIRONMENT_H

#include <QtCore/qbytearray.h>
#include <QtCore/qdir.h>
#include <QtCore/qtemporarydir.h>

inline void lumarinFuzzEnvironment()
{
    static QTemporaryDir home(QDir::tempPath() + QLatin1String("/lumarin-fuzz-XXXXXX"));
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("QT_QUICK_BACKEND", "software");
    qputenv("QT_NO_GLIB", "1");
    const QByteArray root = QFile::encodeName(home.path());
    qputenv("HOME", root);
    for (const char *name : { "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME" }) {
        const QByteArray path = root + '/' + name;
        QDir().mkpath(QFile::decodeName(path));
        qputenv(name, path);
    }
    const QByteArray runtime = root + "/runtime";
    QDir().mkpath(QFile::decodeName(runtime));
    QFile::setPermissions(QFile::decodeName(runtime),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    qputenv("XDG_RUNTIME_DIR", runtime);
}

#endif // LUMARINFUZZENVIRONMENT_H

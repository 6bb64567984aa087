#ifndef QLUMARINFILELOADER_H
#define QLUMARINFILELOADER_H

#include <QtCore/qobject.h>
#include <QtCore/qstringlist.h>
#include <QtCore/qurl.h>

QT_BEGIN_NAMESPACE

class QLumarinServiceImpl;

// Fetches files and folder listings from the client and caches them. (Placeholder: the
// remote-loading work fills this in.)
class QLumarinFileLoader : public QObject
{
    Q_OBJECT
public:
    enum Outcome { FileObtained = 0, DirectoryObtained = 1, NotProvided = 2, NoAnswer = 3 };

    explicit QLumarinFileLoader(QLumarinServiceImpl *service);
    ~QLumarinFileLoader() override;

    void admitUrl(const QUrl &url);
    void acceptFile(const QString &path, const QByteArray &contents);
    void acceptDirectory(const QString &path, const QStringList &entries);
    void rejectPath(const QString &path);
    void dropCaches();

    // The service tells the loader whether a client is attached and when it was last heard.
    void setClientAttached(bool attached);
    void noteClientActivity();

signals:
    void request(const QString &file);
};

QT_END_NAMESPACE

#endif // QLUMARINFILELOADER_H

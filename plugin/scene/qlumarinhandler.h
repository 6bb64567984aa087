#ifndef QLUMARINHANDLER_H
#define QLUMARINHANDLER_H

#include "service/qlumarinprotocol.h"

#include <QtCore/qlocale.h>
#include <QtCore/qobject.h>
#include <QtCore/qurl.h>

QT_BEGIN_NAMESPACE

class QQmlEngine;

// Loads and shows the scene in the application's GUI thread. (Placeholder: the scene
// handler work fills this in.)
class QLumarinHandler : public QObject
{
    Q_OBJECT
public:
    explicit QLumarinHandler(QObject *parent = nullptr);
    ~QLumarinHandler() override;

    void attachEngine(QQmlEngine *engine);
    void detachEngine(QQmlEngine *engine);
    void loadScene(const QUrl &url);
    void reloadScene();
    void requestZoom(double factor);
    void switchLanguage(const QUrl &context, const QLocale &locale);

signals:
    void error(const QString &message);
    void fps(const FpsInfo &info);
};

QT_END_NAMESPACE

#endif // QLUMARINHANDLER_H

#ifndef QLUMARINSERVICEFACTORY_H
#define QLUMARINSERVICEFACTORY_H

#include "qtprivate/qlumarinqtprivatetypes.h"

QT_BEGIN_NAMESPACE

// The one object the plugin hands to the QML debugging framework: it makes the service.
class QLumarinServiceFactory : public QQmlDebugServiceFactory
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID QQmlDebugServiceFactory_iid FILE "lumarin.json")
public:
    ~QLumarinServiceFactory() override;
    QQmlDebugService *create(const QString &key) override;
};

QT_END_NAMESPACE

#endif // QLUMARINSERVICEFACTORY_H

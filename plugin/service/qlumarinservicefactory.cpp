/*
 * Builds a new debug service, owned by this factory, for each matching key.
 */
#include "qlumarinservicefactory.h"

#include "qlumarinserviceimpl.h"

QT_BEGIN_NAMESPACE

QLumarinServiceFactory::~QLumarinServiceFactory() = default;

QQmlDebugService *QLumarinServiceFactory::create(const QString &key)
{
    // Case-sensitive: "Lumarin" matches, "lumarin" gets null.
    if (key == QLumarinServiceImpl::s_serviceName)
        return new QLumarinServiceImpl(this);
    return nullptr;
}

QT_END_NAMESPACE

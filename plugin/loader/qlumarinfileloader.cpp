#include "qlumarinfileloader.h"

#include "service/qlumarinserviceimpl.h"

QT_BEGIN_NAMESPACE

QLumarinFileLoader::QLumarinFileLoader(QLumarinServiceImpl *service)
{
    connect(this, &QLumarinFileLoader::request, service, &QLumarinServiceImpl::sendRequest,
            Qt::DirectConnection);
}

QLumarinFileLoader::~QLumarinFileLoader() = default;

void QLumarinFileLoader::admitUrl(const QUrl &) { }
void QLumarinFileLoader::acceptFile(const QString &, const QByteArray &) { }
void QLumarinFileLoader::acceptDirectory(const QString &, const QStringList &) { }
void QLumarinFileLoader::rejectPath(const QString &) { }
void QLumarinFileLoader::dropCaches() { }
void QLumarinFileLoader::setClientAttached(bool) { }
void QLumarinFileLoader::noteClientActivity() { }

QT_END_NAMESPACE

#include "qlumarinfileenginehandler.h"

#include "loader/qlumarinfileloader.h"

QT_BEGIN_NAMESPACE

QLumarinFileEngineHandler::QLumarinFileEngineHandler(QLumarinFileLoader *loader)
    : m_fileLoader(loader)
{
}

QLumarinFileEngineHandler::~QLumarinFileEngineHandler() = default;

QAbstractFileEngine *QLumarinFileEngineHandler::create(const QString &) const
{
    return nullptr;
}

QT_END_NAMESPACE

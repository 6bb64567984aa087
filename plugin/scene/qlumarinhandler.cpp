#include "qlumarinhandler.h"

QT_BEGIN_NAMESPACE

QLumarinHandler::QLumarinHandler(QObject *parent) : QObject(parent) { }
QLumarinHandler::~QLumarinHandler() = default;

void QLumarinHandler::attachEngine(QQmlEngine *) { }
void QLumarinHandler::detachEngine(QQmlEngine *) { }
void QLumarinHandler::loadScene(const QUrl &) { }
void QLumarinHandler::reloadScene() { }
void QLumarinHandler::requestZoom(double) { }
void QLumarinHandler::switchLanguage(const QUrl &, const QLocale &) { }

QT_END_NAMESPACE

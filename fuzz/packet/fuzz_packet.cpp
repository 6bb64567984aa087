// Random bytes delivered to the service as one packet from the client.
//
// The packet is decoded on a thread of its own, as the debug connector does it, so the scene
// handler's share of the work is queued and never runs: only the decoding is under test. Each
// input must decode without a crash or a hang, and the service must either emit the signals of
// an accepted kind and answer nothing, drop a packet cut short that the protocol's table says it
// drops, or answer with exactly one "Invalid command" Error. A Subscribe is answered with nothing
// and ended again before the next input.
#include "lumarinfuzzenvironment.h"
#include "service/qlumarinserviceimpl.h"

#include <QtCore/qthread.h>
#include <QtGui/qguiapplication.h>
#include <private/qqmldebugconnector_p.h>
#include <qlumarinprotocol.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

QGuiApplication *s_application = nullptr;
QLumarinServiceImpl *s_service = nullptr;
QThread *s_connectorThread = nullptr;
QObject *s_connectorContext = nullptr;

// Written on the decoding thread while the fuzzing thread waits for it.
int s_signals = 0;
bool s_loadAfterFile = false;
QList<QByteArray> s_answers;

[[noreturn]] void fail(const char *what, qint8 kind)
{
    std::fprintf(stderr, "packet of kind %d: %s\n", int(kind), what);
    std::abort();
}

void countSignal()
{
    ++s_signals;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    lumarinFuzzEnvironment();
    s_application = new QGuiApplication(*argc, *argv);

    s_service = new QLumarinServiceImpl;
    QObject *probe = new QObject(s_application);
    QObject::connect(
        s_service, &QQmlDebugService::messageToClient, probe,
        [](const QString &name, const QByteArray &message) {
            if (name != QLumarinServiceImpl::s_serviceName)
                std::abort();
            s_answers.append(message);
        },
        Qt::DirectConnection);
    QObject::connect(
        s_service, &QQmlDebugService::messagesToClient, probe,
        [](const QString &, const QList<QByteArray> &messages) { s_answers.append(messages); },
        Qt::DirectConnection);
    QObject::connect(s_service, &QLumarinServiceImpl::file, probe, &countSignal,
                     Qt::DirectConnection);
    QObject::connect(
        s_service, &QLumarinServiceImpl::load, probe,
        [] {
            // A File for a .qml path while no URL is active also loads it.
            if (s_signals == 1)
                s_loadAfterFile = true;
            ++s_signals;
        },
        Qt::DirectConnection);
    QObject::connect(s_service, &QLumarinServiceImpl::error, probe, &countSignal,
                     Qt::DirectConnection);
    QObject::connect(s_service, &QLumarinServiceImpl::rerun, probe, &countSignal,
                     Qt::DirectConnection);
    QObject::connect(s_service, &QLumarinServiceImpl::directory, probe, &countSignal,
                     Qt::DirectConnection);
    QObject::connect(s_service, &QLumarinServiceImpl::clearCache, probe, &countSignal,
                     Qt::DirectConnection);
    QObject::connect(s_service, &QLumarinServiceImpl::zoom, probe, &countSignal,
                     Qt::DirectConnection);
    QObject::connect(s_service, &QLumarinServiceImpl::language, probe, &countSignal,
                     Qt::DirectConnection);
    QObject::connect(s_service, &QLumarinServiceImpl::screenshot, probe, &countSignal,
                     Qt::DirectConnection);
    QObject::connect(s_service, &QLumarinServiceImpl::inspect, probe, &countSignal,
                     Qt::DirectConnection);
    QObject::connect(s_service, &QLumarinServiceImpl::input, probe, &countSignal,
                     Qt::DirectConnection);
    QObject::connect(s_service, &QLumarinServiceImpl::banner, probe, &countSignal,
                     Qt::DirectConnection);

    s_connectorThread = new QThread;
    s_connectorContext = new QObject;
    s_connectorContext->moveToThread(s_connectorThread);
    s_connectorThread->start();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray message(reinterpret_cast<const char *>(data), int(size));
    s_signals = 0;
    s_loadAfterFile = false;
    s_answers.clear();
    QMetaObject::invokeMethod(
        s_connectorContext, [&message] { s_service->messageReceived(message); },
        Qt::BlockingQueuedConnection);

    // What the service makes of the packet, from the protocol's table: refused, dropped for
    // being cut short, or acted on.
    QDataStream stream(message);
    stream.setVersion(QQmlDebugConnector::dataStreamVersion());
    qint8 kind = 0;
    stream >> kind;
    bool accepted = false;
    bool actedOn = false;
    QLumarinProtocol::withKind(kind, [&](auto constant) {
        constexpr QLumarinProtocol::MessageType known = decltype(constant)::value;
        if constexpr (QLumarinProtocol::Schema<known>::atService
                      != QLumarinProtocol::AtService::Refused) {
            accepted = true;
            actedOn = QLumarinProtocol::readForService<known>(stream).has_value();
        }
    });

    if (!accepted) {
        if (s_signals != 0)
            fail("a refused kind emitted a signal", kind);
        if (s_answers.size() != 1)
            fail("a refused kind was not answered with exactly one packet", kind);
        const QByteArray expected = QLumarinProtocol::encode<QLumarinProtocol::Error>(
            QQmlDebugConnector::dataStreamVersion(),
            QStringLiteral("Invalid command: %1").arg(int(kind)));
        if (s_answers.first() != expected)
            fail("a refused kind was not answered with its Error", kind);
    } else {
        if (!s_answers.isEmpty())
            fail("an accepted kind was answered", kind);
        if (!actedOn && s_signals != 0)
            fail("a packet cut short emitted a signal", kind);
        // A Subscribe changes what is sent, and no signal; a File may add a load.
        const bool fileAndLoad
            = kind == QLumarinProtocol::File && s_signals == 2 && s_loadAfterFile;
        if (actedOn && kind == QLumarinProtocol::Subscribe && s_signals != 0)
            fail("a Subscribe emitted a signal", kind);
        if (actedOn && kind != QLumarinProtocol::Subscribe && s_signals != 1 && !fileAndLoad)
            fail("an accepted kind did not emit exactly one signal (a File at most one load more)",
                 kind);
    }
    if (accepted && kind == QLumarinProtocol::Subscribe) {
        // End it again, so that no forwarding outlives the input.
        const QByteArray none = QLumarinProtocol::encode<QLumarinProtocol::Subscribe>(
            QQmlDebugConnector::dataStreamVersion(), quint32(0));
        QMetaObject::invokeMethod(
            s_connectorContext, [&none] { s_service->messageReceived(none); },
            Qt::BlockingQueuedConnection);
    }

    // The handler's queued share of the work is not under test here.
    QCoreApplication::removePostedEvents(s_service->sceneHandler());
    QCoreApplication::processEvents();
    return 0;
}

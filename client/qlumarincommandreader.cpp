/*
 * Turns a script's line of JSON into a Command, sends it through the session's debug client under
 * a fresh id, and reports the outcome to the console. Between sending and outcome the request sits
 * in m_pending, keyed by that id. An answer, a refusal of the kind or the app's leaving takes it
 * out again through take(), so a request is settled at most once. follow() has to be called for a
 * session before its answers can arrive here.
 */
#include "qlumarincommandreader.h"

#include "qlumarinconsole.h"
#include "qlumarinscreenshotwriter.h"
#include "qlumarinsession.h"

#include <QtCore/qfileinfo.h>
#include <QtCore/qjsonarray.h>
#include <QtCore/qjsondocument.h>
#include <QtCore/qjsonobject.h>

QT_BEGIN_NAMESPACE

namespace {

using Command = QLumarinCommandReader::Command;

// Indexed by Command::Kind, so the order must match the enum: nameOf() looks a name up by kind,
// and parse() casts the index found back to a kind. "click" is at index 2, which is
// Command::Click. A new kind needs its name at the same position.
const char *const s_names[] = { "screenshot", "inspect", "click", "type", "key" };

// Click, Type and Key all travel as Input, so a refusal of Input can't tell them apart;
// requestUnknown() then picks the oldest of the three.
QLumarinProtocol::MessageType requestKind(Command::Kind kind)
{
    switch (kind) {
    case Command::Screenshot:
        return QLumarinProtocol::Screenshot;
    case Command::Inspect:
        return QLumarinProtocol::Inspect;
    default:
        return QLumarinProtocol::Input;
    }
}

// A string member that must be there and not empty.
bool stringOf(const QJsonObject &object, const char *key, QString *value)
{
    // A missing key gives an undefined value, whose toString() is empty. The target is overwritten
    // even when the result is false, so it ends up empty for a missing member or one that is not a
    // string.
    const QJsonValue member = object.value(QLatin1String(key));
    *value = member.toString();
    return member.isString() && !value->isEmpty();
}

} // namespace

QString QLumarinCommandReader::nameOf(Command::Kind kind)
{
    return QLatin1String(s_names[kind]);
}

// On failure error is set and nothing is returned; on success error is left untouched. Members
// that the command does not use are ignored.
std::optional<Command> QLumarinCommandReader::parse(const QByteArray &line, QString *error)
{
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(line, &parseError);
    // Valid JSON can still fail here: "[1]" parses without an error but is an array, so the
    // message then has no parser text to add.
    if (!document.isObject()) {
        *error = parseError.error != QJsonParseError::NoError
            ? QStringLiteral("not a JSON object: %1").arg(parseError.errorString())
            : QStringLiteral("not a JSON object");
        return std::nullopt;
    }
    const QJsonObject object = document.object();
    const QString name = object.value(QLatin1String("command")).toString();
    Command command;
    int kind = 0;
    // Names match exactly, case included. Without a match kind stops at 5, the size of the table,
    // which the test below takes as unknown; a missing or non-string "command" reads as an empty
    // name and ends there too.
    while (kind < int(sizeof(s_names) / sizeof(*s_names)) && name != QLatin1String(s_names[kind]))
        ++kind;
    if (kind == int(sizeof(s_names) / sizeof(*s_names))) {
        *error = name.isEmpty()
            ? QStringLiteral("a command object needs a \"command\" name")
            : QStringLiteral(
                  "unknown command \"%1\" (known: screenshot, inspect, click, type, key)")
                  .arg(name);
        return std::nullopt;
    }
    command.kind = Command::Kind(kind);
    switch (command.kind) {
    case Command::Screenshot:
        if (!stringOf(object, "file", &command.file)) {
            *error = QStringLiteral("\"screenshot\" needs a \"file\" to write");
            return std::nullopt;
        }
        break;
    case Command::Inspect: {
        const QJsonValue depth = object.value(QLatin1String("depth"));
        // Left out, depth keeps its default of -1, which stands for all levels. A script can't
        // write -1 itself, as negative numbers are refused below.
        if (!depth.isUndefined()) {
            if (!depth.isDouble() || depth.toDouble() < 0 || depth.toDouble() != depth.toInt()) {
                *error = QStringLiteral("\"depth\" must be a whole number, 0 or more");
                return std::nullopt;
            }
            command.depth = depth.toInt();
        }
        const QJsonValue properties = object.value(QLatin1String("properties"));
        if (!properties.isUndefined()) {
            const QJsonArray names = properties.toArray();
            for (const QJsonValue &name : names)
                command.properties.append(name.toString());
            // An entry that is not a string was appended as a null string, and QString compares
            // null and empty as equal, so this one search finds both: ["width", 3] is refused. The
            // isArray() test is needed because toArray() of another type is just an empty list. An
            // empty list passes.
            if (!properties.isArray() || command.properties.contains(QString())) {
                *error = QStringLiteral("\"properties\" must be a list of property names");
                return std::nullopt;
            }
        }
        break;
    }
    case Command::Click: {
        const QJsonValue x = object.value(QLatin1String("x"));
        const QJsonValue y = object.value(QLatin1String("y"));
        // A name wins over coordinates when both are given. An empty or non-string name leaves
        // objectName empty and falls through to x and y, and carryOut() later tells the two sorts
        // of click apart by that emptiness.
        if (stringOf(object, "objectName", &command.objectName))
            break;
        if (!x.isDouble() || !y.isDouble()) {
            *error = QStringLiteral("\"click\" needs an \"objectName\", or \"x\" and \"y\"");
            return std::nullopt;
        }
        command.x = x.toDouble();
        command.y = y.toDouble();
        break;
    }
    case Command::Type:
        if (!stringOf(object, "text", &command.text)) {
            *error = QStringLiteral("\"type\" needs a \"text\"");
            return std::nullopt;
        }
        break;
    case Command::Key:
        if (!stringOf(object, "key", &command.text)) {
            *error = QStringLiteral("\"key\" needs a \"key\" name, such as \"Return\"");
            return std::nullopt;
        }
        break;
    }
    return command;
}

// Follow a session once only. Each call adds its own connections, and with two of them a single
// requestUnknown signal would fail two requests. The lambdas capture app because the signals carry
// only the answer, and take() needs to know whose answer it is. With this as context, the
// connections end when the reader is destroyed.
void QLumarinCommandReader::follow(QLumarinSession *app)
{
    connect(
        app, &QLumarinSession::screenshotTaken, this,
        [this, app](const QLumarinScreenshot &answer) { screenshotTaken(app, answer); },
        Qt::DirectConnection);
    connect(
        app, &QLumarinSession::treeWalked, this,
        [this, app](const QLumarinTree &answer) { treeWalked(app, answer); }, Qt::DirectConnection);
    connect(
        app, &QLumarinSession::inputDone, this,
        [this, app](const QLumarinInputDone &answer) { inputDone(app, answer); },
        Qt::DirectConnection);
    connect(
        app, &QLumarinSession::requestUnknown, this,
        [this, app](qint8 kind) { requestUnknown(app, kind); }, Qt::DirectConnection);
}

// Among the others, the order of the list decides.
QLumarinSession *QLumarinCommandReader::target(const QList<QLumarinSession *> &apps,
                                               QLumarinSession *preferred)
{
    if (preferred && preferred->isConnected())
        return preferred;
    for (QLumarinSession *app : apps) {
        if (app->isConnected())
            return app;
    }
    return nullptr;
}

void QLumarinCommandReader::read(const QByteArray &line, QLumarinSession *app)
{
    QString error;
    // A line that does not parse is reported under an empty command name and never reaches an app.
    const std::optional<Command> command = parse(line, &error);
    if (!command)
        m_console->commandFailed(QString(), error);
    else
        carryOut(*command, app);
}

void QLumarinCommandReader::carryOut(const Command &command, QLumarinSession *app,
                                     const std::function<void(bool)> &done)
{
    // Built before the checks so that an early failure goes through fail() as well, with the
    // command's name and a call of done(false). These early failures happen before carryOut()
    // returns.
    Pending pending { app, command, done };
    QLumarinDebugClient *client = app ? app->client() : nullptr;
    if (!client) {
        fail(pending, QStringLiteral("no app is connected"));
        return;
    }
    // Only a known absence is refused here. In other states the request is sent, and an app that
    // does not know it is dealt with in requestUnknown().
    if (app->extension() == QLumarinSession::Extension::Absent) {
        fail(pending, QStringLiteral("the command is not available: the app's service is older"));
        return;
    }
    // Ids start at 1, which leaves 0 free to mean "none found" in requestUnknown().
    const quint32 id = m_nextId++;
    // Registered before sending, so that the request can be found by whatever comes back for it.
    m_pending.insert(id, pending);
    using namespace QLumarinProtocol;
    switch (command.kind) {
    case Command::Screenshot:
        client->sendScreenshot(id);
        break;
    case Command::Inspect:
        client->sendInspect(id, command.depth, command.properties);
        break;
    case Command::Click:
        // Input packets have the same fields for all actions; those an action does not use are
        // filled with 0 or an empty string.
        if (command.objectName.isEmpty())
            client->sendInput(id, ClickAt, command.x, command.y, QString());
        else
            client->sendInput(id, ClickObject, 0, 0, command.objectName);
        break;
    case Command::Type:
        client->sendInput(id, TypeText, 0, 0, command.text);
        break;
    case Command::Key:
        client->sendInput(id, PressKey, 0, 0, command.text);
        break;
    }
}

void QLumarinCommandReader::screenshot(const QString &file, QLumarinSession *app,
                                       const std::function<void(bool)> &done)
{
    // A new Command is a Screenshot by default, so only the file needs setting.
    Command command;
    command.file = file;
    carryOut(command, app, done);
}

void QLumarinCommandReader::screenshotBeside(const QUrl &mainUrl, QLumarinSession *app)
{
    const QString folder = QFileInfo(mainUrl.toLocalFile()).path();
    screenshot(QLumarinScreenshotWriter::pathIn(folder, QDateTime::currentDateTime()), app);
}

// An id that belongs to another app is treated as unknown, and that app's request stays pending.
// The entry is copied out before erase() invalidates the iterator, and it is gone from the hash
// before any callback runs.
std::optional<QLumarinCommandReader::Pending> QLumarinCommandReader::take(QLumarinSession *app,
                                                                          quint32 id)
{
    const auto it = m_pending.find(id);
    if (it == m_pending.end() || it->app != app)
        return std::nullopt;
    Pending pending = *it;
    m_pending.erase(it);
    return pending;
}

// An empty result covers two cases, no such request or one already reported as failed, so callers
// simply return.
std::optional<QLumarinCommandReader::Pending>
QLumarinCommandReader::takeAnswered(QLumarinSession *app, quint32 id, const QString &error)
{
    std::optional<Pending> pending = take(app, id);
    if (pending && !error.isEmpty()) {
        fail(*pending, error);
        return std::nullopt;
    }
    return pending;
}

// Does not touch m_pending: a request that was registered must be taken out first. Calling an
// empty std::function would throw, hence the test of done.
void QLumarinCommandReader::fail(const Pending &pending, const QString &message)
{
    m_console->commandFailed(nameOf(pending.command.kind), message);
    if (pending.done)
        pending.done(false);
}

void QLumarinCommandReader::screenshotTaken(QLumarinSession *app, const QLumarinScreenshot &answer)
{
    const std::optional<Pending> pending = takeAnswered(app, answer.id, answer.error);
    if (!pending)
        return;
    // A relative path is resolved against the client's working directory, so the event names the
    // full path of the file.
    const QString file = QFileInfo(pending->command.file).absoluteFilePath();
    const QString error = QLumarinScreenshotWriter::write(file, answer.png);
    if (!error.isEmpty()) {
        fail(*pending, error);
        return;
    }
    // The generation is cast because QJsonValue has no constructor for unsigned 64-bit numbers.
    m_console->commandAnswered({ { QStringLiteral("event"), QStringLiteral("screenshot") },
                                 { QStringLiteral("file"), file },
                                 { QStringLiteral("width"), answer.width },
                                 { QStringLiteral("height"), answer.height },
                                 { QStringLiteral("generation"), qint64(answer.generation) } });
    if (pending->done)
        pending->done(true);
}

void QLumarinCommandReader::treeWalked(QLumarinSession *app, const QLumarinTree &answer)
{
    const std::optional<Pending> pending = takeAnswered(app, answer.id, answer.error);
    if (!pending)
        return;
    // If the app's JSON does not hold an object, root is an empty object.
    m_console->commandAnswered(
        { { QStringLiteral("event"), QStringLiteral("tree") },
          { QStringLiteral("generation"), qint64(answer.generation) },
          { QStringLiteral("root"), QJsonDocument::fromJson(answer.json).object() } });
}

void QLumarinCommandReader::inputDone(QLumarinSession *app, const QLumarinInputDone &answer)
{
    const std::optional<Pending> pending = takeAnswered(app, answer.id, answer.error);
    if (!pending)
        return;
    const Command &command = pending->command;
    QJsonObject event { { QStringLiteral("event"), QStringLiteral("input") },
                        { QStringLiteral("command"), nameOf(command.kind) } };
    // The same test as in carryOut(), so the event repeats what was really sent: a click at 10, 20
    // gives "x" and "y" and no "objectName".
    if (command.kind == Command::Click && !command.objectName.isEmpty()) {
        event.insert(QStringLiteral("objectName"), command.objectName);
    } else if (command.kind == Command::Click) {
        event.insert(QStringLiteral("x"), command.x);
        event.insert(QStringLiteral("y"), command.y);
    } else {
        event.insert(command.kind == Command::Type ? QStringLiteral("text") : QStringLiteral("key"),
                     command.text);
    }
    m_console->commandAnswered(event);
}

void QLumarinCommandReader::requestUnknown(QLumarinSession *app, qint8 kind)
{
    // Requests are answered in the order sent: the oldest of the kind is the one refused.
    quint32 oldest = 0;
    // QHash has no order, so the whole hash is searched for the smallest id. With Type as 4,
    // Inspect as 5 and Click as 6 pending, a refused Input fails 4. If nothing matches, oldest
    // stays 0 and take() finds no request.
    for (auto it = m_pending.cbegin(); it != m_pending.cend(); ++it) {
        if (it->app == app && requestKind(it->command.kind) == kind
            && (!oldest || it.key() < oldest))
            oldest = it.key();
    }
    if (const std::optional<Pending> pending = take(app, oldest))
        fail(*pending, QStringLiteral("the command is not available: the app's service is older"));
}

void QLumarinCommandReader::forget(QLumarinSession *app)
{
    // The ids are collected first because take() erases from the hash, which must not happen while
    // iterating over it.
    QList<quint32> owed;
    for (auto it = m_pending.cbegin(); it != m_pending.cend(); ++it) {
        if (it->app == app)
            owed.append(it.key());
    }
    // Ids grow with each request, so sorting them reports the failures in the order the commands
    // were sent.
    std::sort(owed.begin(), owed.end());
    for (quint32 id : qAsConst(owed)) {
        // Looked up again by id, since a done callback of an earlier failure may have changed
        // m_pending.
        if (const std::optional<Pending> pending = take(app, id))
            fail(*pending, QStringLiteral("the app left before it answered"));
    }
}

QT_END_NAMESPACE

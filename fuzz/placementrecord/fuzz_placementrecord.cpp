// Random bytes as the window position record stored for a scene's URL and as the global one,
// decoded by QLumarinWindowPlacement the way a run of the app finds them in the settings, then
// used to place a window. Each input must decode and place without a crash, a hang or an
// allocation beyond what the record itself holds (scripts/fuzz.sh sets -malloc_limit_mb).
#include "lumarinfuzzenvironment.h"
#include "placement/qlumarinwindowplacement.h"

#include <QtCore/qsettings.h>
#include <QtCore/qurl.h>
#include <QtGui/qguiapplication.h>
#include <QtGui/qwindow.h>

#include <cstdint>

namespace {

QGuiApplication *s_application = nullptr;
QSettings *s_settings = nullptr;
QWindow *s_window = nullptr;
// Kept for the whole run, so no input pays for opening or writing the settings file. The
// second one never selects a URL, so it knows no position and reads the global record.
QLumarinWindowPlacement *s_urlPlacement = nullptr;
QLumarinWindowPlacement *s_globalPlacement = nullptr;
const QUrl s_url(QStringLiteral("file:///lumarin-fuzz/main.qml"));
const QString s_urlKey = QStringLiteral("/lumarin-fuzz/main.qml_lastpostion");
const QString s_globalKey = QStringLiteral("global_lastpostion");

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    lumarinFuzzEnvironment();
    s_application = new QGuiApplication(*argc, *argv);
    // The same store the placement opens; values set here are what it reads.
    s_settings = new QSettings(QStringLiteral("Kestrova"), QStringLiteral("QtLumarin"));
    s_window = new QWindow;
    s_window->resize(100, 80);
    s_urlPlacement = new QLumarinWindowPlacement;
    s_globalPlacement = new QLumarinWindowPlacement;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray record(reinterpret_cast<const char *>(data), int(size));

    s_settings->setValue(s_urlKey, record);
    s_urlPlacement->selectUrl(s_url);
    s_urlPlacement->placeWindow(s_window);

    s_settings->setValue(s_globalKey, record);
    s_globalPlacement->placeWindow(s_window);
    return 0;
}

#include "window.h"

#include <array>
#include <cstdlib>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDBusVariant>
#include <QFont>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QPalette>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QResource>
#include <QScreen>
#include <QtQml/qqmlextensionplugin.h>

#include <fmt/format.h>

#include "look.h"
#include "platform/platform.h"
#include "screens.h"
#include "stick_view.h"

Q_IMPORT_QML_PLUGIN(InstallerPlugin)
Q_IMPORT_QML_PLUGIN(LookPlugin)

namespace installer {

namespace {

// Added in this order: the four faces of the family, then the monospaced face.
constexpr std::array<const char*, 5> font_files = {
    "Geist-Regular.ttf", "Geist-Medium.ttf", "Geist-SemiBold.ttf", "Geist-Bold.ttf", "GeistMono-Regular.otf",
};

constexpr int window_width = 560;
constexpr int window_height = 480;

void quit_on_last_window()
{
    for (QWindow* window : QGuiApplication::topLevelWindows())
        if (window->isVisible())
            return;
    QGuiApplication::quit();
}

// The handler that Qt had before stop_without_platform, and the first thing its platform plugins said.
QtMessageHandler qt_handler = nullptr;
QString platform_reason;

// Installed while the application is created: Qt ends the process with abort() when no platform
// plugin starts (a display that doesn't answer, a platform that doesn't exist). Stop instead as a
// window that can't open stops, with the plugin's reason and exit code 1.
void stop_without_platform(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (type != QtFatalMsg) {
        if (platform_reason.isEmpty() && context.category && QByteArray(context.category).startsWith("qt.qpa"))
            platform_reason = message;
        qt_handler(type, context, message);
        return;
    }
    const QString reason = platform_reason.isEmpty() ? message.section('\n', 0, 0) : platform_reason;
    platform::write_stderr(fmt::format("zovoviz-uderadevo's window: {}\n", reason.toStdString()));
    std::_Exit(1);
}

std::string join_errors(const QList<QQmlError>& errors)
{
    std::string text;
    for (const auto& error : errors) {
        if (!text.empty())
            text += "; ";
        text += error.toString().toStdString();
    }
    return text.empty() ? std::string("the window has no content") : text;
}

} // namespace

std::optional<bool> chosen_dark(const std::optional<std::string>& theme)
{
    if (theme == "light")
        return false;
    if (theme == "dark")
        return true;
    return std::nullopt;
}

bool appearance_is_dark()
{
    // The desktop portal knows the user's choice where a desktop runs: 1 prefers dark, 2 prefers light.
    auto bus = QDBusConnection::sessionBus();
    if (bus.isConnected()) {
        auto call = QDBusMessage::createMethodCall("org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop",
                                                   "org.freedesktop.portal.Settings", "Read");
        call << QString("org.freedesktop.appearance") << QString("color-scheme");
        QDBusReply<QVariant> reply = bus.call(call, QDBus::Block, 500);
        if (reply.isValid()) {
            QVariant value = reply.value();
            // The value comes wrapped in a variant, once or twice depending on the portal's version.
            while (value.canConvert<QDBusVariant>() && value.userType() == qMetaTypeId<QDBusVariant>())
                value = value.value<QDBusVariant>().variant();
            bool ok = false;
            uint scheme = value.toUInt(&ok);
            if (ok && scheme == 1)
                return true;
            if (ok && scheme == 2)
                return false;
        }
    }
    auto palette = QGuiApplication::palette();
    return palette.color(QPalette::Window).lightness() < palette.color(QPalette::WindowText).lightness();
}

QRect centred_bounds(QSize size, std::optional<QRect> display)
{
    if (!display)
        return QRect(QPoint(0, 0), size);
    QSize bounded = size.boundedTo(display->size());
    QRect box(QPoint(0, 0), bounded);
    box.moveTopLeft(display->topLeft()
                    + QPoint((display->width() - bounded.width()) / 2, (display->height() - bounded.height()) / 2));
    return box;
}

Result<void> add_fonts()
{
    for (const char* file : font_files) {
        QResource resource(QString(":/fonts/") + file);
        if (!resource.isValid())
            return tl::unexpected(fmt::format("{} isn't built in", file));
        // The resource is stored uncompressed, so the text system reads the program's own constant bytes.
        QByteArray data = resource.compressionAlgorithm() == QResource::NoCompression
            ? QByteArray::fromRawData(reinterpret_cast<const char*>(resource.data()), resource.size())
            : resource.uncompressedData();
        if (QFontDatabase::addApplicationFontFromData(data) < 0)
            return tl::unexpected(fmt::format("{} can't be added to the text system", file));
    }
    return {};
}

Result<QQuickWindow*> launch_window()
{
    if (auto fonts = add_fonts(); !fonts)
        return tl::unexpected(fmt::format("zovoviz-uderadevo's fonts: {}", fonts.error()));

    auto* app = QGuiApplication::instance();
    // Every text of the window is Geist: Qt Quick's texts take the application's font, not their parent's.
    QGuiApplication::setFont(QFont("Geist"));

    QGuiApplication::setQuitOnLastWindowClosed(false);
    QObject::connect(qGuiApp, &QGuiApplication::lastWindowClosed, app, quit_on_last_window);

    QScreen* screen = QGuiApplication::primaryScreen();
    QRect bounds = centred_bounds(QSize(window_width, window_height),
                                  screen ? std::optional<QRect>(screen->geometry()) : std::nullopt);

    auto* window = new QQuickView();
    window->setGeometry(bounds);
    window->setTitle("veruzIR USB Writer");
    window->setResizeMode(QQuickView::SizeRootObjectToView);
    window->engine()->addImportPath("qrc:/qt/qml");
    QObject::connect(window->engine(), &QQmlEngine::quit, app, &QCoreApplication::quit);

    // The theme is chosen once, before anything is drawn, and not followed afterwards. The desktop
    // is asked only when ORVEL_THEME leaves the choice to it: the question can take half a second.
    auto chosen = chosen_dark(platform::env_var("ORVEL_THEME"));
    look::fill_palette(chosen ? *chosen : appearance_is_dark());

    // The view starts its release and drive tasks as it is made; it lives as long as the window.
    auto* view = new StickView(default_jobs(), window);
    register_stick_view(view);
    register_stick_screen(new StickScreen(view, window));
    window->setSource(QUrl("qrc:/qt/qml/Installer/Main.qml"));
    if (window->status() != QQuickView::Ready || !window->rootObject()) {
        auto text = join_errors(window->errors());
        delete window;
        return tl::unexpected(fmt::format("zovoviz-uderadevo's window: {}", text));
    }
    // Tab, shift-tab and escape: the view's key actions, wherever the focus is in the window.
    view->attach_actions(window->rootObject());
    window->rootObject()->forceActiveFocus();
    window->show();
    window->requestActivate();
    return window;
}

int run_gui()
{
    // Without a display Qt would abort; a platform chosen for Qt itself (offscreen) needs none.
    if (auto chosen = platform::env_var_os("QT_QPA_PLATFORM"); !chosen || chosen->empty()) {
        if (auto reason = platform::missing_display()) {
            platform::write_stderr(fmt::format("zovoviz-uderadevo's window: {}\n", *reason));
            return 1;
        }
    }
    static int argc = 1;
    static char name[] = "zovoviz-uderadevo";
    static char* argv[] = {name, nullptr};
    qt_handler = qInstallMessageHandler(stop_without_platform);
    QGuiApplication app(argc, argv);
    qInstallMessageHandler(qt_handler);
    QGuiApplication::setApplicationName("zovoviz-uderadevo");
    QGuiApplication::setDesktopFileName("zovoviz-uderadevo");

    auto window = launch_window();
    if (!window) {
        platform::write_stderr(window.error() + "\n");
        return 1;
    }
    int code = QGuiApplication::exec();
    delete *window;
    return code;
}

} // namespace installer

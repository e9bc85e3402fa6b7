/*
 * Checks the window's helpers for theme, placement and fonts, then the launched window itself. The
 * helper tests compare plain values. The launch tests set environment variables before they open a
 * window, because the theme and the release address come from there, and delete the window
 * afterwards. All tests share the one offscreen application made in main.
 */
#include "window.h"

#include <optional>
#include <string>

#include <QFontDatabase>
#include <QFontInfo>
#include <QGuiApplication>
#include <QImage>
#include <QQuickWindow>
#include <QResource>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

// Another case, surrounding space, a line break, an empty value and an unset one all give no
// choice, which is different from choosing light.
TEST(ChosenDark, OnlyTheExactWordsChoose)
{
    const std::pair<std::optional<std::string>, std::optional<bool>> cases[] = {
        {"light", false}, {"dark", true},          {"Dark", std::nullopt},  {" dark", std::nullopt},
        {"dark ", std::nullopt}, {"light\n", std::nullopt}, {"", std::nullopt}, {std::nullopt, std::nullopt},
    };
    for (const auto& [theme, dark] : cases)
        EXPECT_EQ(installer::chosen_dark(theme), dark) << (theme ? "\"" + *theme + "\"" : "unset");
}

// On 1280x800 the left edge is (1280 - 560) / 2 = 360 and the top (800 - 480) / 2 = 160; a display
// that starts at 1920 adds that to the left edge. A side too short for the window shrinks it on
// that side only. A single spare pixel halves to 0.
TEST(CentredBounds, CentresAndFitsTheDisplay)
{
    const struct {
        std::optional<QRect> display;
        QRect bounds;
    } cases[] = {
        {QRect(0, 0, 1280, 800), QRect(360, 160, 560, 480)},
        {QRect(1920, 0, 1280, 1024), QRect(2280, 272, 560, 480)},
        {QRect(0, 0, 500, 400), QRect(0, 0, 500, 400)},
        {QRect(0, 0, 800, 300), QRect(120, 0, 560, 300)},
        {QRect(0, 0, 561, 481), QRect(0, 0, 560, 480)},
        {std::nullopt, QRect(0, 0, 560, 480)},
    };
    for (const auto& c : cases) {
        auto display = c.display.value_or(QRect());
        EXPECT_EQ(installer::centred_bounds(QSize(560, 480), c.display), c.bounds)
            << display.x() << "," << display.y() << " " << display.width() << "x" << display.height();
    }
}

TEST(Fonts, AddsGeistAndGeistMonoWithCffOutlines)
{
    ASSERT_TRUE(installer::add_fonts().has_value());
    auto families = QFontDatabase::families();
    EXPECT_TRUE(families.contains("Geist"));
    EXPECT_TRUE(families.contains("Geist Mono"));
    for (int weight : {400, 500, 600, 700}) {
        QFont font("Geist");
        font.setWeight(QFont::Weight(weight));
        // QFontInfo reports the font really in use, so a silent substitute would show up here.
        EXPECT_EQ(QFontInfo(font).family(), "Geist") << weight;
    }
    // The face outlines show in the file's first four bytes: 0x00010000 for TrueType, "OTTO" for CFF.
    auto head = [](const char* file) {
        QResource resource(QString(":/fonts/") + file);
        return QByteArray(reinterpret_cast<const char*>(resource.data()), 4);
    };
    // The length is given because the bytes begin with a zero, at which a plain C string would
    // end.
    EXPECT_EQ(head("Geist-Regular.ttf"), QByteArray("\x00\x01\x00\x00", 4));
    EXPECT_EQ(head("Geist-Bold.ttf"), QByteArray("\x00\x01\x00\x00", 4));
    EXPECT_EQ(head("GeistMono-Regular.otf"), QByteArray("OTTO"));
    EXPECT_TRUE(QResource(":/fonts/LICENSE.TXT").isValid());
}

// The window's background, drawn: the palette's background of the theme in force.
QRgb background_of(QQuickWindow* window)
{
    QImage image = window->grabWindow();
    // Samples near the bottom left corner and masks out the alpha byte, so that the result
    // compares with a plain 0xRRGGBB value.
    return image.pixel(2, image.height() - 3) & 0xFFFFFF;
}

TEST(Theme, OnlyExactWordsOverrideTheWindowsAppearance)
{
    // Offscreen, with no desktop to ask, the window's appearance is light.
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent");
    // Points the lookup at a local port, so that the test does not depend on a real release
    // service.
    qputenv("ORVEL_STICK_BASE", "http://127.0.0.1:1");
    qputenv("PATH", "/nonexistent");
    const std::pair<std::optional<const char*>, QRgb> cases[] = {
        {"light", 0xF5F5F7},
        {"dark", 0x111113},
        {"Dark", 0xF5F5F7},
        {" dark", 0xF5F5F7},
        {"dark ", 0xF5F5F7},
        {"", 0xF5F5F7},
        {std::nullopt, 0xF5F5F7},
    };
    for (const auto& [theme, background] : cases) {
        if (theme)
            qputenv("ORVEL_THEME", *theme);
        else
            qunsetenv("ORVEL_THEME");
        // The theme variable is set before each launch, so every case needs a window of its own.
        auto window = installer::launch_window();
        ASSERT_TRUE(window.has_value()) << window.error();
        EXPECT_EQ((*window)->title(), "veruzIR USB Writer");
        EXPECT_EQ(background_of(*window), background) << (theme ? *theme : "unset");
        delete *window;
    }
}

TEST(Quit, ClosingTheLastWindowEndsTheEventLoop)
{
    qputenv("ORVEL_STICK_BASE", "http://127.0.0.1:1");
    qputenv("PATH", "/nonexistent");
    auto window = installer::launch_window();
    ASSERT_TRUE(window.has_value()) << window.error();
    bool ended_by_close = true;
    // Fires once the event loop is running, since a close before exec would not test that the loop
    // ends.
    QTimer::singleShot(0, *window, [window = *window] { window->close(); });
    // Ends the loop after 5 s if closing did not. Both ways return 0, so the flag tells them
    // apart.
    QTimer::singleShot(5000, [&ended_by_close] {
        ended_by_close = false;
        QGuiApplication::quit();
    });
    EXPECT_EQ(QGuiApplication::exec(), 0);
    EXPECT_TRUE(ended_by_close);
    delete *window;
}

} // namespace

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    // Must be set before the application is constructed, which is when Qt chooses its platform.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    return RUN_ALL_TESTS();
}

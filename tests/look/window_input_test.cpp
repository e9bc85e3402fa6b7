// The window's record of its last input kind, under filters that take the events they handle.
#include "look_items.h"

#include <memory>

#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QQuickWindow>

#include <gtest/gtest.h>

namespace {

// Takes every key press, as the window's key actions take the keys bound to them.
class KeyEater final : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        return event->type() == QEvent::KeyPress || QObject::eventFilter(watched, event);
    }
};

struct WindowInputTest : ::testing::Test {
    static inline int argc = 1;
    static inline char name[] = "window_input_test";
    static inline char* argv[] = {name, nullptr};

    WindowInputTest()
    {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        app = std::make_unique<QGuiApplication>(argc, argv);
    }

    void press_key(QWindow& window)
    {
        QKeyEvent event(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier);
        QCoreApplication::sendEvent(&window, &event);
    }

    void press_pointer(QWindow& window)
    {
        QMouseEvent event(QEvent::MouseButtonPress, QPointF(5, 5), QPointF(5, 5), Qt::LeftButton, Qt::LeftButton,
            Qt::NoModifier);
        QCoreApplication::sendEvent(&window, &event);
    }

    std::unique_ptr<QGuiApplication> app;
};

TEST_F(WindowInputTest, SeesKeysThatALaterFilterTakes)
{
    QQuickWindow window;
    EXPECT_EQ(look::last_input(&window), look::InputKind::pointer) << "a new window counts as pointer";
    // Filters on one object run newest first: this one would see the keys before the record.
    KeyEater eater;
    window.installEventFilter(&eater);

    press_key(window);
    EXPECT_EQ(look::last_input(&window), look::InputKind::keyboard);
    press_pointer(window);
    EXPECT_EQ(look::last_input(&window), look::InputKind::pointer);
    press_key(window);
    EXPECT_EQ(look::last_input(&window), look::InputKind::keyboard);
}

TEST_F(WindowInputTest, EachWindowKeepsItsOwnRecord)
{
    QQuickWindow first;
    QQuickWindow second;
    EXPECT_EQ(look::last_input(&first), look::InputKind::pointer);
    EXPECT_EQ(look::last_input(&second), look::InputKind::pointer);
    press_key(first);
    EXPECT_EQ(look::last_input(&first), look::InputKind::keyboard);
    EXPECT_EQ(look::last_input(&second), look::InputKind::pointer) << "a key in another window";
}

} // namespace

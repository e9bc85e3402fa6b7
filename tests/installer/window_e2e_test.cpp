// The whole road through the real window, offscreen: the release website stand-in, a test drive file,
// and clicks on the screens as a user makes them. This test program is also the writer: started with
// "write", it runs the program's own command, as the window's executable would.
#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <string>

#include <QGuiApplication>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <fmt/format.h>
#include <unistd.h>

#include "commands.h"
#include "release_server.h"
#include "support.h"
#include "window.h"

namespace {

QQuickItem* find_item(QQuickItem* item, const QString& name)
{
    if (!item || !item->isVisible())
        return nullptr;
    if (item->objectName() == name)
        return item;
    for (auto* child : item->childItems())
        if (auto* found = find_item(child, name))
            return found;
    return nullptr;
}

// Waits up to the timeout for the named element to be drawn and to satisfy the test; the test case
// fails with the element's name when it isn't.
template <class Test>
QQuickItem* wait_for(QQuickWindow* window, const QString& name, Test test, int timeout_ms = 20000)
{
    QQuickItem* item = nullptr;
    bool found = QTest::qWaitFor([&] { return (item = find_item(window->contentItem(), name)) && test(item); },
                                 timeout_ms);
    if (!found)
        throw std::runtime_error("waited in vain for " + name.toStdString());
    return item;
}

QQuickItem* wait_for(QQuickWindow* window, const QString& name)
{
    return wait_for(window, name, [](QQuickItem*) { return true; });
}

QString text_of(QQuickItem* item)
{
    return item->property("text").toString();
}

void click(QQuickWindow* window, QQuickItem* item)
{
    // Rows and buttons are placed in the frame after they are made: click where the user sees it.
    QTest::qWait(50);
    QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
    QTest::mouseClick(window, Qt::LeftButton, {}, centre.toPoint());
}

std::string sha256_of_prefix(const std::string& path, std::uint64_t size)
{
    std::ifstream in(path, std::ios::binary);
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    EVP_DigestInit_ex(context, EVP_sha256(), nullptr);
    std::string buffer(1 << 16, '\0');
    while (size > 0 && in) {
        auto want = static_cast<std::streamsize>(std::min<std::uint64_t>(size, buffer.size()));
        in.read(buffer.data(), want);
        EVP_DigestUpdate(context, buffer.data(), static_cast<std::size_t>(in.gcount()));
        size -= static_cast<std::uint64_t>(in.gcount());
    }
    unsigned char digest[32];
    unsigned int length = 0;
    EVP_DigestFinal_ex(context, digest, &length);
    EVP_MD_CTX_free(context);
    std::string hex;
    for (unsigned i = 0; i < length; ++i)
        hex += fmt::format("{:02x}", digest[i]);
    return hex;
}

TEST(WindowRoad, StopsAWriteThenMakesTheDrive)
{
    // 6 MiB at about 3 MB/s: the first 4 MiB block takes over a second, time enough to press Stop.
    test::ReleaseServer server({"--name", "2.1", "--size", "6291456", "--rate", "3000000"});
    test::TempDir dir;
    const std::string drive = (dir / "drive.img").string();
    std::filesystem::resize_file((std::ofstream(drive), drive), 64 * 1024 * 1024);
    std::filesystem::create_directories(dir / "powershell");
    for (const auto& [name, value] : server.env())
        if (value)
            setenv(name.c_str(), value->c_str(), 1);
    setenv("ORVEL_STICK_TEST_DISK", drive.c_str(), 1);
    setenv("ORVEL_STICK_TEST_DISK_NAME", "Test Drive", 1);
    setenv("TMPDIR", dir.path.c_str(), 1);
    setenv("PATH", test::path_with_fakes().c_str(), 1);
    setenv("FAKE_POWERSHELL_DIR", (dir / "powershell").c_str(), 1);
    setenv("ORVEL_THEME", "light", 1);

    auto opened = installer::launch_window();
    ASSERT_TRUE(opened.has_value()) << opened.error();
    QQuickWindow* window = *opened;
    EXPECT_EQ(window->title(), "veruzIR USB Writer");
    EXPECT_EQ(window->size(), QSize(560, 480));

    wait_for(window, "title", [](QQuickItem* title) { return text_of(title) == "veruzIR 2.1"; });
    EXPECT_EQ(text_of(wait_for(window, "status")),
              "Download size: 0.0 GB. You need a USB drive of 4 GB or more. All data on it will be erased.");
    auto* row = wait_for(window, "disk0");
    EXPECT_EQ(row->property("title").toString(), "Test Drive \u00b7 0 GB");
    EXPECT_EQ(row->property("subtitle").toString(), QString::fromStdString(drive));
    click(window, row);
    click(window, wait_for(window, "make", [](QQuickItem* make) { return make->property("enabled_").toBool(); }));
    EXPECT_EQ(text_of(wait_for(window, "heading")), "Erase Test Drive (0 GB)?");
    click(window, wait_for(window, "erase"));

    // Stop as soon as the download shows, and the writer answers after its block.
    wait_for(window, "heading", [](QQuickItem* heading) { return text_of(heading) == "Downloading veruzIR\u2026"; });
    EXPECT_TRUE(text_of(wait_for(window, "amounts")).startsWith("0.0 GB of 0.0 GB"));
    click(window, wait_for(window, "stop"));
    auto* failure = wait_for(window, "failure-text", [](QQuickItem*) { return true; }, 20000);
    EXPECT_EQ(text_of(failure), "Stopped. The USB drive is incomplete. Make it again before you use it.");

    // Try Again, Erase, and this time the drive is made.
    click(window, wait_for(window, "make", [](QQuickItem* make) {
        return make->property("label").toString() == "Try Again";
    }));
    click(window, wait_for(window, "erase"));
    wait_for(window, "heading", [](QQuickItem* heading) { return text_of(heading) == "Your USB drive is ready"; },
             30000);
    EXPECT_EQ(sha256_of_prefix(drive, server.size), server.sha256);
    // The poll that saw the end removed the progress file.
    EXPECT_FALSE(std::filesystem::exists(dir / fmt::format("zovoviz-uderadevo-{}.json", getpid())));

    delete window;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc > 1 && std::string(argv[1]) == "write")
        return installer::run_main(installer::Arguments(argv + 1, argv + argc));
    testing::InitGoogleTest(&argc, argv);
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    return RUN_ALL_TESTS();
}

// Runs the screens' Qt Quick tests against a real StickView whose jobs the fixture controls: the release
// lookup, the drive list and the writer's start, with the writer's progress file written by the test.
#include <atomic>
#include <filesystem>
#include <mutex>
#include <thread>

#include <QDir>
#include <QFont>
#include <QGuiApplication>
#include <QQuickItem>
#include <QQmlEngine>
#include <QTemporaryDir>
#include <QVariantMap>
#include <QtQuickTest>

#include "look.h"
#include "screens.h"
#include "stick_view.h"
#include "window.h"

namespace {

// What the view's jobs hand back, set by the test cases. The jobs run on the view's background pool.
struct Supply {
    std::mutex lock;
    Result<stick::Release> release = tl::unexpected(std::string("not set"));
    std::vector<stick::Disk> disks;
    std::optional<std::string> start_error;
    std::atomic<bool> hold_release{false};
};

Supply& supply()
{
    static Supply instance;
    return instance;
}

class Fixture : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString progress READ progress CONSTANT)

public:
    explicit Fixture(QString dir) : m_dir(std::move(dir)) {}

    QString progress() const { return m_dir + "/zovoviz-uderadevo-1.json"; }

    // The next lookup gives this release; nothing when name is empty and error is given.
    Q_INVOKABLE void set_release(const QString& name, double size)
    {
        std::lock_guard guard(supply().lock);
        supply().release = stick::Release{name.toStdString(), "http://127.0.0.1:1/" + name.toStdString() + ".iso",
                                          std::string(64, 'a'), static_cast<std::uint64_t>(size)};
    }
    Q_INVOKABLE void set_release_error(const QString& text)
    {
        std::lock_guard guard(supply().lock);
        supply().release = tl::unexpected(text.toStdString());
    }
    // While held, a lookup does not end.
    Q_INVOKABLE void hold_release(bool hold) { supply().hold_release = hold; }

    // Each drive: a map of path, name and size.
    Q_INVOKABLE void set_disks(const QVariantList& disks)
    {
        std::vector<stick::Disk> list;
        for (const auto& value : disks) {
            auto map = value.toMap();
            list.push_back({map["path"].toString().toStdString(), map["name"].toString().toStdString(),
                            static_cast<std::uint64_t>(map["size"].toDouble())});
        }
        std::lock_guard guard(supply().lock);
        supply().disks = std::move(list);
    }

    // The next writer start fails with this text; an empty text lets it start.
    Q_INVOKABLE void set_start_error(const QString& text)
    {
        std::lock_guard guard(supply().lock);
        supply().start_error = text.isEmpty() ? std::nullopt : std::optional(text.toStdString());
    }

    // Writes one record into the progress file, as the writer does.
    Q_INVOKABLE void write_record(const QString& json)
    {
        QFile file(progress());
        if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            file.write(json.toUtf8() + "\n");
    }

    Q_INVOKABLE QString env(const QString& name) const { return qEnvironmentVariable(name.toUtf8().constData()); }
    // The window's key actions, as the window binds them.
    Q_INVOKABLE void attach(QQuickItem* root) const { m_view->attach_actions(root); }
    void set_view(installer::StickView* view) { m_view = view; }

    Q_INVOKABLE bool exists(const QString& path) const { return QFile::exists(path); }
    Q_INVOKABLE void remove(const QString& path) const { QFile::remove(path); }

private:
    QString m_dir;
    installer::StickView* m_view = nullptr;
};

class Setup : public QObject {
    Q_OBJECT

public slots:
    void applicationAvailable()
    {
        if (auto fonts = installer::add_fonts(); !fonts)
            qFatal("%s", fonts.error().c_str());
        QGuiApplication::setFont(QFont("Geist"));
        look::fill_palette(qEnvironmentVariable("ORVEL_THEME") == "dark");
    }

    void qmlEngineAvailable(QQmlEngine* engine)
    {
        engine->addImportPath("qrc:/qt/qml");
        auto* fixture = new Fixture(m_dir.path());
        installer::StickJobs jobs;
        jobs.find_release = [] {
            while (supply().hold_release)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            std::lock_guard guard(supply().lock);
            return supply().release;
        };
        jobs.list_disks = [] {
            std::lock_guard guard(supply().lock);
            return supply().disks;
        };
        jobs.start_writer = [fixture](const std::string&, const stick::Release&) -> Result<installer::WriterHandle> {
            {
                std::lock_guard guard(supply().lock);
                if (supply().start_error)
                    return tl::unexpected(*supply().start_error);
            }
            fixture->write_record(R"({"step":"start"})");
            return installer::WriterHandle{fixture->progress().toStdString(), std::nullopt};
        };
        jobs.refresh_wait = std::chrono::milliseconds(10);
        jobs.poll_wait = std::chrono::milliseconds(10);
        auto* view = new installer::StickView(std::move(jobs), engine);
        fixture->set_view(view);
        installer::register_stick_view(view);
        installer::register_stick_screen(new installer::StickScreen(view, engine));
        qmlRegisterSingletonInstance("Test.Fixture", 1, 0, "Fixture", fixture);
    }

private:
    QTemporaryDir m_dir;
};

} // namespace

QUICK_TEST_MAIN_WITH_SETUP(screens, Setup)

#include "screens_test.moc"

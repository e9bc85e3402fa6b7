// Runs the look's Qt Quick tests (tst_*.qml beside this file) against the static Look module.
#include <QFile>
#include <QQmlEngine>
#include <QtQml/qqmlextensionplugin.h>
#include <QtQuickTest>

#include "look.h"

Q_IMPORT_QML_PLUGIN(LookPlugin)

// What the QML tests need of the machine: files and the environment.
class TestSupport : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    Q_INVOKABLE QString read_file(const QString& path) const
    {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(file.readAll());
    }
    Q_INVOKABLE bool remove_file(const QString& path) const { return QFile::remove(path); }
    Q_INVOKABLE QString env(const QString& name) const { return qEnvironmentVariable(name.toUtf8().constData()); }
    Q_INVOKABLE QString program_stem() const { return QCoreApplication::applicationName(); }
};

class Setup : public QObject {
    Q_OBJECT
public slots:
    void qmlEngineAvailable(QQmlEngine* engine)
    {
        engine->addImportPath(QStringLiteral("qrc:/qt/qml"));
        look::fill_palette(false);
        qmlRegisterSingletonType<TestSupport>("LookTest", 1, 0, "TestSupport",
            [](QQmlEngine*, QJSEngine*) -> QObject* { return new TestSupport; });
    }
};

QUICK_TEST_MAIN_WITH_SETUP(look_qml, Setup)

#include "look_qml_test.moc"

// The baseline of the cold-start benchmark: a bare Qt Quick window of the client's size,
// 420 x 720, with nothing in it.
#include <QByteArray>
#include <QGuiApplication>
#include <QQmlApplicationEngine>

int main(int argc, char** argv)
{
    QGuiApplication application(argc, argv);
    QQmlApplicationEngine engine;
    engine.loadData(QByteArrayLiteral("import QtQuick\n"
                                      "Window { width: 420; height: 720; visible: true; color: \"white\" }\n"));
    if (engine.rootObjects().isEmpty())
        return 1;
    return QGuiApplication::exec();
}

// The baselines of the cold-start benchmark: a bare Qt Quick window of the client's size,
// 420 x 720, with nothing in it; with --drawn <image>, the same window drawing one image,
// one rounded rectangle and one text, the least a first frame of the client draws.
#include <QByteArray>
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QUrl>

int main(int argc, char** argv)
{
    QGuiApplication application(argc, argv);
    QQmlApplicationEngine engine;
    const QStringList args = QGuiApplication::arguments();
    const qsizetype drawn = args.indexOf(QStringLiteral("--drawn"));
    if (drawn >= 0 && drawn + 1 < args.size()) {
        const QByteArray image = QUrl::fromLocalFile(args[drawn + 1]).toEncoded();
        engine.loadData("import QtQuick\n"
                        "Window { width: 420; height: 720; visible: true; color: \"white\"\n"
                        "  Image { x: 110; y: 120; width: 200; height: 200; source: \"" + image + "\" }\n"
                        "  Rectangle { x: 60; y: 420; width: 300; height: 56; radius: 28; color: \"#0EBA6C\" }\n"
                        "  Text { x: 60; y: 500; text: \"Disconnected\"; font.pixelSize: 18 }\n"
                        "}\n");
    } else {
        engine.loadData(QByteArrayLiteral("import QtQuick\n"
                                          "Window { width: 420; height: 720; visible: true; color: \"white\" }\n"));
    }
    if (engine.rootObjects().isEmpty())
        return 1;
    return QGuiApplication::exec();
}

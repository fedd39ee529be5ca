// Writes preferences in a loop until it is killed: first the counter, then a large payload
// that names the counter at both ends. Says "writing" once the first pair is on disk.
#include "platform/file_preference_store.h"

#include <QCoreApplication>
#include <QCoroTask>

#include <cstdio>

using velmor::engine::plugins::PreferenceStore;

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 2)
        return 2;
    velmor::platform::FilePreferenceStore store(QString::fromLocal8Bit(argv[1]));
    const auto payloadOf = [](qint64 counter) {
        const QString mark = QString::number(counter) + QLatin1Char(':');
        return PreferenceStore::Value(mark + QString(256 * 1024, QLatin1Char('x')) + mark);
    };
    qint64 counter = 0;
    if (const auto stored = store.value(QStringLiteral("counter"))) {
        // A run killed between its two writes left the payload one behind; catch it up.
        counter = std::get<qint64>(*stored);
        if (!QCoro::waitFor(store.setValue(QStringLiteral("payload"), payloadOf(counter))))
            return 1;
    }
    bool announced = false;
    for (;;) {
        ++counter;
        // Both writes are on disk when they return.
        if (!QCoro::waitFor(store.setValue(QStringLiteral("counter"), PreferenceStore::Value(counter))))
            return 1;
        if (!QCoro::waitFor(store.setValue(QStringLiteral("payload"), payloadOf(counter))))
            return 1;
        if (!announced) {
            std::fputs("writing\n", stdout);
            std::fflush(stdout);
            announced = true;
        }
    }
}

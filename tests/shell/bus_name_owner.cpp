// Owns a name on the bus at an address until it is ended: tst_program's
// stand-in for a running service. Prints "owned" once it holds the name.

#include <QCoreApplication>
#include <QDBusConnection>

#include <cstdio>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc != 3)
        return 2;
    QDBusConnection bus =
        QDBusConnection::connectToBus(QString::fromLocal8Bit(argv[1]), QStringLiteral("owner"));
    if (!bus.registerService(QString::fromLocal8Bit(argv[2])))
        return 1;
    std::puts("owned");
    std::fflush(stdout);
    return app.exec();
}

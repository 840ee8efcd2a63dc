// The yardstick for the start-up figures: a bare Qt program that shows a
// black full-screen window with a small dialog over it.

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QScreen>
#include <QVBoxLayout>
#include <QWidget>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QWidget backdrop;
    backdrop.setWindowFlags(Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    backdrop.setStyleSheet(QStringLiteral("background: black"));
    backdrop.setGeometry(QGuiApplication::primaryScreen()->virtualGeometry());
    backdrop.show();
    QDialog dialog;
    dialog.setWindowTitle(QStringLiteral("Bare Qt Dialog"));
    auto* layout = new QVBoxLayout(&dialog);
    layout->addWidget(new QLabel(QStringLiteral("A small dialog")));
    dialog.resize(300, 110);
    dialog.show();
    return app.exec();
}

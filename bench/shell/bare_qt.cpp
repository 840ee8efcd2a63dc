// The yardstick for the start-up figures: a bare Qt program that shows a
// black full-screen window with a small dialog over it.

#include "bare_windows.h"

#include <QApplication>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    zc::bench::BareBackdrop backdrop;
    backdrop.show();
    zc::bench::BareDialog dialog(QStringLiteral("Bare Qt Dialog"));
    dialog.show();
    return app.exec();
}

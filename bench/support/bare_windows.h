#pragma once

// The windows of the bare Qt yardsticks: a black full-screen backdrop and a
// small dialog over it, with the window flags the program's lock screen and
// logon screen have, so that the dialog shows above the backdrop as the
// logon screen does.

#include <QDialog>
#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QVBoxLayout>
#include <QWidget>

namespace zc::bench {

class BareBackdrop : public QWidget {
public:
    BareBackdrop()
        : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint) {
        setStyleSheet(QStringLiteral("background: black"));
        setGeometry(QGuiApplication::primaryScreen()->virtualGeometry());
    }
};

class BareDialog : public QDialog {
public:
    explicit BareDialog(const QString& title)
        : QDialog(nullptr, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                               Qt::WindowCloseButtonHint | Qt::WindowStaysOnTopHint) {
        setWindowTitle(title);
        auto* layout = new QVBoxLayout(this);
        layout->addWidget(new QLabel(QStringLiteral("A small dialog")));
        resize(300, 110);
    }
};

} // namespace zc::bench

// Writes the files an installation lays out beside the program, made by the
// program's own code so that they cannot drift from it: its picture in the
// sizes of the freedesktop icon theme, and the autostart entry it writes
// when "Auto-Run on startup" is applied, as a template for a deployment.
//
//   zc_packaging_data OUTDIR SIZE...
//
// writes OUTDIR/icons/hicolor/<SIZE>x<SIZE>/apps/zorbel-control.png for each
// SIZE and OUTDIR/zorbel-control-autostart.desktop.

#include "shell/icons.h"
#include "system/xdg_autostart.h"

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QSaveFile>

#include <cstdio>

using namespace Qt::StringLiterals;

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    if (args.size() < 3) {
        std::fputs("usage: zc_packaging_data OUTDIR SIZE...\n", stderr);
        return 2;
    }
    const QDir out(args[1]);
    for (qsizetype i = 2; i < args.size(); ++i) {
        bool ok = false;
        const int size = args[i].toInt(&ok);
        const QString folder = u"icons/hicolor/%1x%1/apps"_s.arg(size);
        const QString file = out.filePath(folder + u"/zorbel-control.png"_s);
        if (!ok || size <= 0 || !out.mkpath(folder) || !zc::program_image(size).save(file)) {
            std::fprintf(stderr, "zc_packaging_data: cannot write %s\n", qPrintable(file));
            return 1;
        }
    }
    // Found on the PATH: the template does not depend on where the package
    // puts the program.
    const QByteArray entry = zc::autostart_entry(true, u"tarnvex"_s).toUtf8();
    QSaveFile file(out.filePath(u"zorbel-control-autostart.desktop"_s));
    if (!file.open(QIODevice::WriteOnly) || file.write(entry) != entry.size() || !file.commit()) {
        std::fprintf(stderr, "zc_packaging_data: cannot write %s\n", qPrintable(file.fileName()));
        return 1;
    }
    return 0;
}

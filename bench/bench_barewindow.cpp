// A bare Qt window, the baseline of bench/startup.sh: the time to its first shown window is what
// any Qt Widgets application of this machine pays before its own work.
#include <QApplication>
#include <QWidget>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QWidget window;
    window.resize(1280, 800);
    window.setWindowTitle(QStringLiteral("bare window"));
    window.show();
    return app.exec();
}

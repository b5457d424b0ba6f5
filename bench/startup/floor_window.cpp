// The floor of the start-up benchmark (bench/startup.py): the minimal window
// with one line of text in it. Started with the libraries the application
// needs before its main window already loaded (LD_PRELOAD), it shows what
// loading them and laying out text cost on their own, before any sign-in,
// request or field of the application's own.
#include <QApplication>
#include <QLabel>
#include <QMainWindow>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QMainWindow window;
    window.setWindowTitle(QStringLiteral("Floor"));
    window.setCentralWidget(new QLabel(QStringLiteral("Postage")));
    window.resize(800, 600);
    window.show();
    return app.exec();
}

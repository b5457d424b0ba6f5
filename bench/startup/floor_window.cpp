// The floor of the start-up benchmark (bench/startup.py): the minimal window
// with one line of text in it. Started with the libraries the application
// needs before its main window, it shows what loading them and laying out
// text cost on their own, before any sign-in, request or field of the
// application's own.
//
//     tolvane_floor_window [LIBRARIES]
//
// LIBRARIES names a file of library paths, one a line, that are loaded
// before the application object is made, each with dlopen(RTLD_LAZY |
// RTLD_LOCAL) as QLibrary and Qt's plug-in loader load theirs: a library
// loaded so joins no other object's lookup scope (LD_PRELOAD would put every
// one of them at the head of the global scope, and each symbol the program's
// own libraries look up would be searched in them first).
#include <QApplication>
#include <QLabel>
#include <QMainWindow>

#include <dlfcn.h>

#include <cstdio>
#include <cstring>

namespace {

// Loads every library the file names; a line that cannot be loaded is said
// on the console and the rest are still loaded.
void loadLibraries(const char *listPath)
{
    FILE *list = std::fopen(listPath, "r");
    if (!list) {
        std::fprintf(stderr, "floor: cannot read %s\n", listPath);
        return;
    }
    char line[4096];
    while (std::fgets(line, sizeof line, list)) {
        line[std::strcspn(line, "\r\n")] = '\0';
        if (line[0] == '\0')
            continue;
        if (!dlopen(line, RTLD_LAZY | RTLD_LOCAL))
            std::fprintf(stderr, "floor: %s\n", dlerror());
    }
    std::fclose(list);
}

} // namespace

int main(int argc, char **argv)
{
    if (argc > 1)
        loadLibraries(argv[1]);
    int qtArgc = 1;
    QApplication app(qtArgc, argv);
    QMainWindow window;
    window.setWindowTitle(QStringLiteral("Floor"));
    window.setCentralWidget(new QLabel(QStringLiteral("Postage")));
    window.resize(800, 600);
    window.show();
    return app.exec();
}

#pragma once
// Where the program keeps its files.
#include <QString>

// The application-support folder: everything the program writes (mailing
// log, label archive, favourites, scratch files, debug logs, caches) lives
// here. The environment variable TOLVANE_SUPPORT_DIR, when set and not empty,
// names it (tests always set it); otherwise it is the platform's application
// data folder (QStandardPaths::AppDataLocation). The folder is created when
// missing; when it cannot be created an empty string is answered (and a
// warning logged), so that no file is written somewhere unexpected. Once
// this copy claimed the folder (DataFolder.h) it is never created again: a
// folder at the path that is not the one locked (missing, moved, replaced)
// answers an empty string too, and the loss is told.
QString applicationSupportDirectory();
// The application-support folder's path as above, neither made nor checked
// (empty when no folder is known).
QString applicationSupportLocation();

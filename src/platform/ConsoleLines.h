#pragma once
// The program's console (its standard error): every message of Qt's
// logging (qWarning, qInfo, ...) is one line there, whatever text from
// outside it holds. Its control characters are written visibly ("\r",
// "\n", "\t", "\u001b"), as are the invisible ones that could pass for
// another line or turn the text around (line and paragraph separators,
// format characters such as U+202E): a path, a URL or a server's text
// cannot write a line of its own into the console.
//
// The few messages the program means as several lines (an exception's
// report in detail) are written by writeConsoleLines(), whose lines are
// each shown as above.
#include <QString>
#include <QStringList>

// The text as a console line shows it (above); nothing is shortened.
QString consoleLineText(const QString &text);
// Writes one message of several lines (a warning), each line's text as
// consoleLineText() shows it.
void writeConsoleLines(const QStringList &lines);
// Makes the program's message handler the one above: each message is
// formatted as Qt formats it (its message pattern) and written to standard
// error. The program installs it at its start.
void installConsoleMessageHandler();

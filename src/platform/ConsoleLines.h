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
// each shown as above; a document (a request or a reply of the debug log)
// by writeConsoleDocument(), one console line for each of its lines.
#include <QString>
#include <QStringList>
#include <QtGlobal>

// The text as a console line shows it (above); nothing is shortened.
QString consoleLineText(const QString &text);
// Writes one message of several lines (a warning), each line's text as
// consoleLineText() shows it.
void writeConsoleLines(const QStringList &lines, QtMsgType type = QtWarningMsg);
// The mark that begins every console line of a document after its first.
inline constexpr char kConsoleDocumentMark[] = "| ";
// Writes a text of several lines (a document: a request, a reply) as one
// message of as many console lines: each line of the text ("\n" or "\r\n"
// ends one) is shown as consoleLineText() shows it, and every line after
// the first begins with kConsoleDocumentMark, so that the document reads as
// it is laid out and no line of its text stands as a message of its own. A
// last empty line is not written.
void writeConsoleDocument(const QString &text, QtMsgType type = QtInfoMsg);
// Makes the program's message handler the one above: each message is
// formatted as Qt formats it (its message pattern) and written to standard
// error. The program installs it at its start.
void installConsoleMessageHandler();

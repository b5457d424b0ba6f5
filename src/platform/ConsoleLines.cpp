/*
 * Writes Qt's log messages to standard error, one console line each, with line breaks, control
 * characters and invisible characters escaped. A message of several lines has each line escaped
 * first and sets a thread-local flag, so the handler keeps the breaks that join its lines.
 */
#include "platform/ConsoleLines.h"

#include <QtDebug>

#include <cstdio>

namespace {

// Set while writeConsoleLines() writes: the message's line breaks are its
// own, and its lines are shown already.
thread_local bool t_linesShown = false;

void writeMessage(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    // Lines from writeConsoleLines are escaped already; escaping them again would show their
    // joining breaks as "\n".
    const QString text = t_linesShown ? message : consoleLineText(message);
    const QString line = qFormatLogMessage(type, context, text);
    if (line.isNull())
        return;
    std::fputs((line + QLatin1Char('\n')).toLocal8Bit().constData(), stderr);
    std::fflush(stderr);
}

} // namespace

QString consoleLineText(const QString &text)
{
    QString shown;
    shown.reserve(text.size());
    for (const QChar c : text) {
        if (c == QLatin1Char('\n'))
            shown += QStringLiteral("\\n");
        else if (c == QLatin1Char('\r'))
            shown += QStringLiteral("\\r");
        else if (c == QLatin1Char('\t'))
            shown += QStringLiteral("\\t");
        else if (c.isSurrogate())
            shown += c; // half of a character beyond the first plane
        else if (!c.isPrint() || c.category() == QChar::Other_Format || c.category() == QChar::Separator_Line ||
                 c.category() == QChar::Separator_Paragraph)
            shown += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
        else
            shown += c;
    }
    return shown;
}

void writeConsoleLines(const QStringList &lines, QtMsgType type)
{
    QStringList shown;
    shown.reserve(lines.size());
    for (const QString &line : lines)
        shown << consoleLineText(line);
    // Restoring the previous flag keeps a nested call on this thread from clearing the outer
    // call's flag.
    const bool before = t_linesShown;
    t_linesShown = true;
    const QString message = shown.join(QLatin1Char('\n'));
    switch (type) {
    case QtDebugMsg:
        qDebug().noquote() << message;
        break;
    case QtInfoMsg:
        qInfo().noquote() << message;
        break;
    // Critical and fatal types go out as warnings, so writing them here never ends the program.
    case QtWarningMsg:
    case QtCriticalMsg:
    case QtFatalMsg:
        qWarning().noquote() << message;
        break;
    }
    t_linesShown = before;
}

void writeConsoleDocument(const QString &text, QtMsgType type)
{
    QStringList lines = text.split(QLatin1Char('\n'));
    // A text ending in a break, such as "a\n", splits into ["a", ""], and only "a" is written.
    if (lines.size() > 1 && lines.last().isEmpty())
        lines.removeLast();
    const QString mark = QString::fromLatin1(kConsoleDocumentMark);
    for (qsizetype i = 0; i < lines.size(); ++i) {
        QString &line = lines[i];
        // Chopping one "\r" makes "\r\n" end a line like "\n"; any other "\r" is shown escaped.
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        if (i > 0)
            line.prepend(mark);
    }
    writeConsoleLines(lines, type);
}

void installConsoleMessageHandler() { qInstallMessageHandler(writeMessage); }

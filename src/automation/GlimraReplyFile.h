#pragma once
// The reply file of a Glimra document ("OutputFile"): a complete reply
// document after every package, grown by what each package adds.
//
// The first package's element replaces the file at once: a new file is
// written beside the target and renamed over it, so that a reader never sees
// a half-written file and a file that another name links to keeps its
// contents. Each later element is written over the closing tag at the end of
// that same file, followed by the tag again: a package costs the size of its
// own element, never the reply's. The file reaches the disk (fsync) once,
// when the document ends: finish(), or the destructor.
//
// Only a regular file (or a new name) in an existing folder is written; a
// symlink, folder, FIFO or device is refused. After any failure nothing more
// is written.
#include <QByteArray>
#include <QString>

class QVGlimraReplyFile
{
public:
    // `head` opens the reply ("<?xml …?>\n<Glimra>"), `tail` closes it
    // ("</Glimra>\n"); the file holds head, the elements in order, tail.
    QVGlimraReplyFile(QString path, QByteArray head, QByteArray tail);
    ~QVGlimraReplyFile();
    QVGlimraReplyFile(const QVGlimraReplyFile &) = delete;
    QVGlimraReplyFile &operator=(const QVGlimraReplyFile &) = delete;

    // Adds one element; false when the file could not be made or written.
    bool append(const QByteArray &element);
    // Syncs and closes the file; false when that failed or nothing could be
    // written. Later appends write nothing.
    bool finish();

    // Replaces the file's contents at once (written beside it, synced,
    // renamed over it); false when the path is no regular file (or absent),
    // its folder is missing, or writing failed. Nothing is left behind on
    // failure.
    static bool writeFileAtomically(const QString &path, const QByteArray &bytes);

private:
    QString m_path;
    QByteArray m_head;
    QByteArray m_tail;
    int m_fd = -1;
    qint64 m_tailOffset = 0;
    bool m_failed = false;
};

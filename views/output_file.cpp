#include "views/output_file.h"

#include "platform/move_file.h"
#include "views/qt_convert.h"

#include <QBuffer>
#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageWriter>
#include <QSaveFile>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

// How output files are opened: unbuffered, so every byte goes down in writeAll. What a buffer held back would be
// written only when the file is closed, and a failure there (the disk is full) goes unnoticed by QSaveFile.
constexpr QIODevice::OpenMode kWriteMode = QIODevice::WriteOnly | QIODevice::Unbuffered;

// Writes all of `data` into `file`. A write that takes only part of it (the disk is full) gives no reason, so
// the rest is offered once more: the write that then fails says why.
bool writeAll(QFileDevice& file, const QByteArray& data)
{
    for (qsizetype done = 0; done < data.size();) {
        const qint64 written = file.write(data.constData() + done, data.size() - done);
        if (written <= 0)
            return false;
        done += written;
    }
    return true;
}

// Writes `data` straight into what is at `path`, as a plain write does, but never waits for a FIFO to get a
// reader: one that has none is a failure.
QString writeInPlace(const QString& path, const QByteArray& data)
{
    std::FILE* opened = mrv::openInPlace(pathToUtf8(path));
    if (!opened)
        return QString::fromLocal8Bit(std::strerror(errno));
    QFile file;
    if (!file.open(opened, kWriteMode, QFileDevice::AutoCloseHandle)) {
        std::fclose(opened);
        return file.errorString();
    }
    if (!writeAll(file, data) || !file.flush())
        return file.errorString();
    return QString();
}

} // namespace

QString saveWholeFile(const QString& path, const QByteArray& data)
{
    // What is not a file (a FIFO that a reader waits on, a device) is written as it is: a file put in its place
    // would reach nobody.
    const QFileInfo existing(path);
    if (existing.exists() && !existing.isFile() && !existing.isDir())
        return writeInPlace(path, data);
    QSaveFile file(path);
    // A file the user may write in a folder they may not can't have a temporary file beside it: it is written
    // in place then, as a plain write would.
    file.setDirectWriteFallback(true);
    if (!file.open(kWriteMode))
        return file.errorString();
    if (!writeAll(file, data)) {
        const QString why = file.errorString();
        file.cancelWriting();
        return why;
    }
    if (!file.commit())
        return file.errorString();
    return QString();
}

QString savePicture(const QString& path, const QImage& picture)
{
    const QByteArray format = QFileInfo(path).suffix().toLower().toLatin1();
    if (picture.isNull())
        return QStringLiteral("the picture could not be made");
    // Encoded in memory first: an encoder that gives up part way (PNG refuses pictures over a million rows tall)
    // must not leave a file behind.
    QByteArray encoded;
    QBuffer buffer(&encoded);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    if (!writer.write(picture)) {
        // The PNG writer gives no reason of its own ("Unknown error"): the picture's size is what tells.
        QString why = QStringLiteral("the %1 x %2 picture could not be encoded as %3")
                          .arg(QString::number(picture.width()), QString::number(picture.height()),
                               format.isEmpty() ? QStringLiteral("an image") : QString::fromLatin1(format).toUpper());
        if (writer.error() != QImageWriter::UnknownError)
            why += QStringLiteral(" (%1)").arg(writer.errorString());
        return why;
    }
    return saveWholeFile(path, encoded);
}

bool sayIfNotSaved(const QString& path, const QString& why)
{
    if (why.isEmpty())
        return true;
    std::fprintf(stderr, "cannot save %s: %s\n", qPrintable(path), qPrintable(why));
    return false;
}

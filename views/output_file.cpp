#include "views/output_file.h"

#include <QBuffer>
#include <QByteArray>
#include <QFileInfo>
#include <QImage>
#include <QImageWriter>
#include <QSaveFile>

#include <cstdio>

QString saveWholeFile(const QString& path, const QByteArray& data)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return file.errorString();
    if (file.write(data) != data.size()) {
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

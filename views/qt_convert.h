#pragma once
// The one place where the core's UTF-8 std::string meets Qt's QString, for the views and the window alike (the
// window's code builds on the views, never the other way round). Paths travel to the core as their UTF-8 text;
// the core converts them to the system's form only when it opens a file.

#include <QByteArray>
#include <QString>

#include <string>

inline QString toQString(const std::string& utf8)
{
    return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

inline std::string toUtf8(const QString& text)
{
    const QByteArray bytes = text.toUtf8();
    return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

// A path as the core's file functions take it.
inline std::string pathToUtf8(const QString& path)
{
    return toUtf8(path);
}

#pragma once
// Whole output files written by the program's unattended runs (pictures of the window and the like): a file is
// either saved complete or not at all, and a failure says why, so nobody is left with a 0-byte picture and a run
// that claims to have worked.

#include <QString>

class QByteArray;
class QImage;

// Writes `data` as the whole file at `path`, through a temporary file beside it that takes the file's place only
// once everything is written. Where no temporary file can be made, and where the path names a FIFO or a device,
// the file is written in place; a FIFO that nobody reads is a failure, never a wait. Returns an empty string, or
// the reason it failed (the system's, where it has one).
QString saveWholeFile(const QString& path, const QByteArray& data);

// Saves `picture` at `path` in the image format its suffix names (".png": PNG), on the same terms.
QString savePicture(const QString& path, const QImage& picture);

// Puts "cannot save <path>: <why>" on standard error when `why` is not empty. True when there was nothing to say.
bool sayIfNotSaved(const QString& path, const QString& why);

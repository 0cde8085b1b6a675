// shot_check: tells whether picture files are what a screenshot run should leave behind.
//   shot_check <format> <file>...
// Each file must decode as a picture in that format (png, jpg, ...), be at least 8 x 8 pixels and hold more than
// one colour. Prints one line per file; exits 1 when any file fails.

#include <QByteArray>
#include <QImage>
#include <QImageReader>
#include <QSet>
#include <QString>

#include <cstdio>

namespace {

bool check(const QByteArray& wantFormat, const QString& path)
{
    QImageReader reader(path);
    reader.setDecideFormatFromContent(true);
    const QByteArray format = reader.format();
    const QImage image = reader.read();
    const QByteArray name = path.toLocal8Bit();
    if (image.isNull()) {
        std::printf("FAIL %s: not a readable picture (%s)\n", name.constData(),
                    reader.errorString().toLocal8Bit().constData());
        return false;
    }
    if (format != wantFormat) {
        std::printf("FAIL %s: %s, expected %s\n", name.constData(), format.constData(), wantFormat.constData());
        return false;
    }
    if (image.width() < 8 || image.height() < 8) {
        std::printf("FAIL %s: only %d x %d pixels\n", name.constData(), image.width(), image.height());
        return false;
    }
    const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
    QSet<QRgb> colours;
    for (int y = 0; y < argb.height() && colours.size() < 2; ++y) {
        const QRgb* line = reinterpret_cast<const QRgb*>(argb.constScanLine(y));
        for (int x = 0; x < argb.width() && colours.size() < 2; ++x)
            colours.insert(line[x]);
    }
    if (colours.size() < 2) {
        std::printf("FAIL %s: blank (%d x %d, one colour)\n", name.constData(), image.width(), image.height());
        return false;
    }
    std::printf("ok   %s: %s %d x %d\n", name.constData(), format.constData(), image.width(), image.height());
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s <format> <file>...\n", argc > 0 ? argv[0] : "shot_check");
        return 2;
    }
    const QByteArray format(argv[1]);
    bool allGood = true;
    for (int i = 2; i < argc; ++i)
        allGood = check(format, QString::fromLocal8Bit(argv[i])) && allGood;
    return allGood ? 0 : 1;
}

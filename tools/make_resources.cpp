// Writes the program's compiled-in pictures and sound into a resources directory:
//   icons/png/morvak_<size>.png    the icon in ten sizes (RGBA)
//   icons/morvak.ico               the same ten images in one ICO file
//   icons/shine/morvak_shine_NN.ico  20 frames of a light sweep over the icon, 16-64 px
//   banner/NN.png                  60 frames, 360x340, 8-bit palette with transparency
//   banner/stamp.wav               two seconds of 32 kHz 16-bit stereo PCM
// Everything is drawn or synthesised here, so the set can be remade at will:
//   QT_QPA_PLATFORM=offscreen make_resources <repo>/resources

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QtMath>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <vector>

#include "core/byte_io.h"
#include "core/bytes.h"

namespace {

// --- colours -------------------------------------------------------------------------------------

const QColor kInkDeep(0x1b, 0x16, 0x3f);
const QColor kInk(0x2c, 0x25, 0x68);
const QColor kInkLight(0x45, 0x3b, 0x99);
const QColor kShadow(0x0e, 0x0b, 0x24);
const QColor kGold(0xf2, 0xc1, 0x4e);
const QColor kGoldLight(0xff, 0xe4, 0x96);
const QColor kGoldDark(0xc2, 0x85, 0x25);
const QColor kTeal(0x5f, 0xd3, 0xc6);
const QColor kCream(0xf6, 0xee, 0xdb);
const QColor kWax(0xd0, 0x3f, 0x33);
const QColor kWaxDark(0x8e, 0x22, 0x1c);
const QColor kWaxLight(0xf0, 0x8a, 0x72);

// --- small file helpers --------------------------------------------------------------------------

bool writeFile(const QString& path, const QByteArray& data)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(data) != data.size()) {
        std::fprintf(stderr, "make_resources: can't write %s\n", qPrintable(path));
        return false;
    }
    return true;
}

QByteArray pngBytes(const QImage& image)
{
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG", 9);
    return out;
}

// An ICO file whose entries are whole PNG files, the form Windows Vista and later read for 32-bit icons.
QByteArray icoBytes(const std::vector<QImage>& images)
{
    std::vector<QByteArray> pngs;
    for (const QImage& image : images)
        pngs.push_back(pngBytes(image));

    constexpr std::size_t kHeader = 6;
    constexpr std::size_t kEntry = 16;
    mrv::Bytes head(kHeader + kEntry * images.size());
    mrv::writeU16(head, 0, 0); // reserved
    mrv::writeU16(head, 2, 1); // 1 = icon
    mrv::writeU16(head, 4, static_cast<std::uint16_t>(images.size()));
    std::size_t offset = head.size();
    for (std::size_t i = 0; i < images.size(); ++i) {
        const std::size_t e = kHeader + kEntry * i;
        // Width and height 256 are stored as 0.
        mrv::writeU8(head, e + 0, static_cast<std::uint8_t>(images[i].width() & 0xFF));
        mrv::writeU8(head, e + 1, static_cast<std::uint8_t>(images[i].height() & 0xFF));
        mrv::writeU8(head, e + 2, 0);  // no palette
        mrv::writeU8(head, e + 3, 0);  // reserved
        mrv::writeU16(head, e + 4, 1); // planes
        mrv::writeU16(head, e + 6, 32);
        mrv::writeU32(head, e + 8, static_cast<std::uint32_t>(pngs[i].size()));
        mrv::writeU32(head, e + 12, static_cast<std::uint32_t>(offset));
        offset += static_cast<std::size_t>(pngs[i].size());
    }
    QByteArray out(reinterpret_cast<const char*>(head.data()), static_cast<qsizetype>(head.size()));
    for (const QByteArray& png : pngs)
        out += png;
    return out;
}

// --- the icon ------------------------------------------------------------------------------------

// The icon is designed on a 256-unit square.
QPainterPath iconPlate()
{
    QPainterPath path;
    path.addRoundedRect(QRectF(10, 10, 236, 236), 52, 52);
    return path;
}

QPainterPath iconLetter()
{
    // A heavy, squared "M" with a notched middle, like a cartridge label's initial.
    const QPointF points[] = {{52, 200}, {52, 60},  {92, 60},  {128, 116}, {164, 60}, {204, 60}, {204, 200},
                              {168, 200}, {168, 122}, {138, 166}, {118, 166}, {88, 122}, {88, 200}};
    QPolygonF polygon;
    for (const QPointF& point : points)
        polygon << point;
    QPainterPath path;
    path.addPolygon(polygon);
    path.closeSubpath();
    return path;
}

// shine < 0 draws the plain icon; otherwise a light band crosses the plate at that position
// along the diagonal (0 = top-left corner, 1 = bottom-right corner).
QImage drawIcon(int size, double shine = -1.0)
{
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(size / 256.0, size / 256.0);

    const QPainterPath plate = iconPlate();
    QLinearGradient plateFill(0, 10, 0, 246);
    plateFill.setColorAt(0, kInkLight);
    plateFill.setColorAt(1, kInkDeep);
    p.fillPath(plate, plateFill);
    // Small sizes get a thicker rim so the plate keeps its edge after downscaling.
    const double rim = size <= 24 ? 14.0 : size <= 48 ? 9.0 : 6.0;
    p.strokePath(plate, QPen(kShadow, rim));

    const QPainterPath letter = iconLetter();
    p.fillPath(letter.translated(0, 10), kShadow);
    QLinearGradient letterFill(0, 60, 0, 200);
    letterFill.setColorAt(0, kGoldLight);
    letterFill.setColorAt(0.55, kGold);
    letterFill.setColorAt(1, kGoldDark);
    p.fillPath(letter, letterFill);

    // The wax seal of the banner, in miniature.
    p.setPen(QPen(kCream, 8));
    p.setBrush(kWax);
    p.drawEllipse(QPointF(196, 196), 34, 34);
    p.setPen(Qt::NoPen);
    p.setBrush(kWaxLight);
    p.drawEllipse(QPointF(186, 186), 9, 9);

    if (shine >= 0.0) {
        p.setClipPath(plate);
        const double c = -0.1 + shine * 1.2;
        QLinearGradient band(0, 0, 256, 256);
        const auto stop = [&](double at, int alpha) {
            if (at > 0.0 && at < 1.0)
                band.setColorAt(at, QColor(255, 255, 255, alpha));
        };
        band.setColorAt(0, QColor(255, 255, 255, 0));
        band.setColorAt(1, QColor(255, 255, 255, 0));
        stop(c - 0.16, 0);
        stop(c - 0.05, 150);
        stop(c, 210);
        stop(c + 0.05, 150);
        stop(c + 0.16, 0);
        p.fillRect(QRectF(0, 0, 256, 256), band);
    }
    return image;
}

bool writeIcons(const QDir& root)
{
    if (!root.mkpath(QStringLiteral("icons/png")) || !root.mkpath(QStringLiteral("icons/shine")))
        return false;
    std::vector<QImage> all;
    for (int size : {16, 20, 24, 32, 40, 48, 64, 96, 128, 256}) {
        const QImage image = drawIcon(size).convertToFormat(QImage::Format_ARGB32);
        all.push_back(image);
        if (!writeFile(root.filePath(QStringLiteral("icons/png/morvak_%1.png").arg(size)), pngBytes(image)))
            return false;
    }
    if (!writeFile(root.filePath(QStringLiteral("icons/morvak.ico")), icoBytes(all)))
        return false;

    constexpr int kShineFrames = 20;
    for (int n = 1; n <= kShineFrames; ++n) {
        std::vector<QImage> images;
        // Frame 1 is the plain icon; the band then crosses the plate over the other 19.
        const double t = (n - 2) / double(kShineFrames - 2);
        for (int size : {16, 20, 24, 32, 40, 48, 64})
            images.push_back(drawIcon(size, n == 1 ? -1.0 : t).convertToFormat(QImage::Format_ARGB32));
        const QString name = QStringLiteral("icons/shine/morvak_shine_%1.ico").arg(n, 2, 10, QLatin1Char('0'));
        if (!writeFile(root.filePath(name), icoBytes(images)))
            return false;
    }
    return true;
}

// --- banner: pixel lettering ---------------------------------------------------------------------

// 5x7 block letters, one string per row, for the few letters the banner spells.
const std::map<char, std::array<const char*, 7>>& blockFont()
{
    static const std::map<char, std::array<const char*, 7>> font = {
        {'A', {".###.", "#...#", "#...#", "#####", "#...#", "#...#", "#...#"}},
        {'C', {".###.", "#...#", "#....", "#....", "#....", "#...#", ".###."}},
        {'E', {"#####", "#....", "#....", "####.", "#....", "#....", "#####"}},
        {'H', {"#...#", "#...#", "#...#", "#####", "#...#", "#...#", "#...#"}},
        {'K', {"#...#", "#..#.", "#.#..", "##...", "#.#..", "#..#.", "#...#"}},
        {'M', {"#...#", "##.##", "#.#.#", "#.#.#", "#...#", "#...#", "#...#"}},
        {'O', {".###.", "#...#", "#...#", "#...#", "#...#", "#...#", ".###."}},
        {'P', {"####.", "#...#", "#...#", "####.", "#....", "#....", "#...."}},
        {'R', {"####.", "#...#", "#...#", "####.", "#.#..", "#..#.", "#...#"}},
        {'T', {"#####", "..#..", "..#..", "..#..", "..#..", "..#..", "..#.."}},
        {'V', {"#...#", "#...#", "#...#", "#...#", "#...#", ".#.#.", "..#.."}},
    };
    return font;
}

struct BlockStyle {
    double cell;
    QColor face;
    QColor top;    // lit upper edge of each block, invalid for flat blocks
    QColor bottom; // shaded lower edge
    double shadow; // drop shadow offset, 0 for none
};

// Draws one letter with its top-left corner at the origin of the painter.
void drawBlockLetter(QPainter& p, char letter, const BlockStyle& s)
{
    const auto& rows = blockFont().at(letter);
    const auto forEachCell = [&](auto&& fn) {
        for (int r = 0; r < 7; ++r)
            for (int c = 0; c < 5; ++c)
                if (rows[r][c] == '#')
                    fn(QRectF(c * s.cell, r * s.cell, s.cell, s.cell));
    };
    if (s.shadow > 0)
        forEachCell([&](QRectF cell) { p.fillRect(cell.translated(s.shadow, s.shadow), kShadow); });
    const auto lit = [&](int r, int c) { return r >= 0 && r < 7 && rows[r][c] == '#'; };
    for (int r = 0; r < 7; ++r)
        for (int c = 0; c < 5; ++c) {
            if (!lit(r, c))
                continue;
            const QRectF cell(c * s.cell, r * s.cell, s.cell, s.cell);
            p.fillRect(cell, s.face);
            // Bevel only the outer edges, so a stroke of blocks reads as one solid bar.
            if (!s.top.isValid())
                continue;
            const double edge = s.cell / 4;
            if (!lit(r - 1, c))
                p.fillRect(QRectF(cell.left(), cell.top(), cell.width(), edge), s.top);
            if (!lit(r + 1, c))
                p.fillRect(QRectF(cell.left(), cell.bottom() - edge, cell.width(), edge), s.bottom);
        }
}

double wordWidth(const char* word, double cell)
{
    const int n = static_cast<int>(std::strlen(word));
    return n * 5 * cell + (n - 1) * cell;
}

// --- banner: the frames --------------------------------------------------------------------------

constexpr int kBannerW = 360;
constexpr int kBannerH = 340;
constexpr int kBannerFrames = 60;
constexpr int kStampFrame = 42; // 0-based: the seal lands on frame 43, 1.4 s in

double clamp01(double v)
{
    return std::clamp(v, 0.0, 1.0);
}

double easeOutCubic(double t)
{
    t = clamp01(t);
    return 1 - std::pow(1 - t, 3);
}

// Overshoots a little before settling, for things that drop into place.
double easeOutBack(double t)
{
    t = clamp01(t);
    constexpr double k = 1.9;
    return 1 + (k + 1) * std::pow(t - 1, 3) + k * std::pow(t - 1, 2);
}

const QPointF kSealCentre(302, 281);
constexpr double kSealRadius = 42;

void drawSeal(QPainter& p, QPointF centre, double scale, double angleDeg)
{
    p.save();
    p.translate(centre);
    p.rotate(angleDeg);
    p.scale(scale, scale);

    // Wax spreads unevenly: a wobbly rim of rounded lobes.
    QPainterPath rim;
    constexpr int kPoints = 72;
    for (int i = 0; i <= kPoints; ++i) {
        const double a = 2 * M_PI * i / kPoints;
        const double r = kSealRadius + 2.4 * std::sin(a * 9) + 1.2 * std::sin(a * 4 + 1.0);
        const QPointF pt(r * std::cos(a), r * std::sin(a));
        if (i == 0)
            rim.moveTo(pt);
        else
            rim.lineTo(pt);
    }
    QRadialGradient wax(QPointF(-12, -14), kSealRadius * 1.5);
    wax.setColorAt(0, kWaxLight);
    wax.setColorAt(0.35, kWax);
    wax.setColorAt(1, kWaxDark);
    p.fillPath(rim, wax);

    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(kWaxDark, 3));
    p.drawEllipse(QPointF(0, 0), 31, 31);
    p.setPen(QPen(kWaxLight, 1.5));
    p.drawEllipse(QPointF(0.8, 0.8), 33.5, 33.5);

    // The pressed-in initial: a shaded copy below, the raised one above.
    const BlockStyle deep{4, kWaxDark, QColor(), QColor(), 0};
    const BlockStyle raised{4, kCream, QColor(), QColor(), 0};
    p.translate(-10, -14);
    p.save();
    p.translate(1.5, 1.5);
    drawBlockLetter(p, 'M', deep);
    p.restore();
    drawBlockLetter(p, 'M', raised);
    p.restore();
}

struct Star {
    QPointF at;
    int phase;
};

std::vector<Star> makeStars()
{
    std::vector<Star> stars;
    std::uint32_t seed = 0x4d52564b; // fixed, so every run draws the same sky
    const auto next = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return seed >> 8;
    };
    while (stars.size() < 26) {
        const QPointF at(20 + next() % 320, 20 + next() % 300);
        // Keep the sky out of the lettering band.
        if (at.y() > 140 && at.y() < 250)
            continue;
        stars.push_back({at, static_cast<int>(next() % 24)});
    }
    return stars;
}

QImage bannerFrame(int i)
{
    static const std::vector<Star> stars = makeStars();
    QImage image(kBannerW, kBannerH, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);

    // The card grows out of the middle.
    const double grow = easeOutCubic(i / 8.0);
    const QRectF card(6, 6, 348, 328);
    p.save();
    p.translate(card.center());
    p.scale(0.25 + 0.75 * grow, 0.25 + 0.75 * grow);
    p.translate(-card.center());
    QPainterPath cardPath;
    cardPath.addRoundedRect(card, 26, 26);
    QLinearGradient cardFill(0, card.top(), 0, card.bottom());
    cardFill.setColorAt(0, kInk);
    cardFill.setColorAt(1, kInkDeep);
    p.fillPath(cardPath, cardFill);
    p.strokePath(cardPath, QPen(kInkLight, 3));
    p.restore();
    if (i < 6)
        return image;

    // The stamp's blow shakes the card's contents for a few frames.
    static const QPointF shake[] = {{0, 4}, {-3, -2}, {2, 1}, {-1, 0}};
    const int sinceStamp = i - kStampFrame;
    if (sinceStamp >= 0 && sinceStamp < 4)
        p.translate(shake[sinceStamp]);

    p.setClipPath(cardPath);

    for (const Star& star : stars) {
        const int t = (i + star.phase) % 24;
        const QColor c = t < 3 ? kCream : kInkLight;
        p.fillRect(QRectF(star.at, QSizeF(2, 2)), c);
        if (t == 1) {
            p.fillRect(QRectF(star.at + QPointF(-2, 0), QSizeF(6, 2)), kCream);
            p.fillRect(QRectF(star.at + QPointF(0, -2), QSizeF(2, 6)), kCream);
        }
    }

    // The badge drops in from above and bounces.
    const double drop = easeOutBack((i - 6) / 12.0);
    const QImage badge = drawIcon(112);
    p.drawImage(QPointF(124, -120 + drop * 142), badge);

    // "MORVAK": each letter pops up in turn.
    const char* word = "MORVAK";
    const double cell = 8;
    const BlockStyle gold{cell, kGold, kGoldLight, kGoldDark, 3};
    const BlockStyle shined{cell, kGoldLight, QColor(255, 255, 255), kGold, 3};
    const double wordLeft = (kBannerW - wordWidth(word, cell)) / 2;
    const double wordTop = 180;
    const double sweep = 10 + (i - 48) * 36.0; // a light passes over the word after the stamp
    for (int k = 0; k < 6; ++k) {
        const int age = i - (14 + 3 * k);
        if (age < 0)
            continue;
        const double scale = age == 0 ? 0.45 : age == 1 ? 1.2 : 1.0;
        const double left = wordLeft + k * 6 * cell;
        const double centreX = left + 2.5 * cell;
        const bool lit = i >= 48 && i <= 58 && std::abs(centreX - sweep) < 34;
        p.save();
        p.translate(centreX, wordTop + 3.5 * cell);
        p.scale(scale, scale);
        p.translate(-2.5 * cell, -3.5 * cell);
        drawBlockLetter(p, word[k], lit ? shined : gold);
        p.restore();
    }

    // "TEAM" slides in from the left, "PATCHER" from the right.
    const BlockStyle small{4, kTeal, QColor(), QColor(), 2};
    const auto smallWord = [&](const char* text, double x, double y) {
        for (int k = 0; text[k] != '\0'; ++k) {
            p.save();
            p.translate(x + k * 6 * small.cell, y);
            drawBlockLetter(p, text[k], small);
            p.restore();
        }
    };
    const double teamIn = easeOutCubic((i - 24) / 7.0);
    if (i >= 24)
        smallWord("TEAM", wordLeft - 160 * (1 - teamIn), 144);
    const double patcherIn = easeOutCubic((i - 27) / 7.0);
    if (i >= 27)
        smallWord("PATCHER", wordLeft + 200 * (1 - patcherIn), 254);

    // The seal falls towards the card, growing a shadow, and lands on the stamp frame.
    if (i >= 30) {
        const double t = clamp01((i - 30) / double(kStampFrame - 30));
        const double height = (1 - t) * (1 - t);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(kShadow.red(), kShadow.green(), kShadow.blue(), static_cast<int>(70 + 110 * t)));
        const double shadowR = kSealRadius * (1.0 + 0.5 * height);
        p.drawEllipse(kSealCentre + QPointF(4 + 20 * height, 5 + 26 * height), shadowR, shadowR * 0.92);
        drawSeal(p, kSealCentre - QPointF(0, 60 * height), 1.0 + 1.5 * height, -28 * height);
    }

    // The blow: a ring of air and a burst of wax sparks, both gone within half a second.
    if (sinceStamp >= 0 && sinceStamp < 10) {
        const double fade = 1 - sinceStamp / 10.0;
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(QColor(kCream.red(), kCream.green(), kCream.blue(), static_cast<int>(220 * fade)), 5 * fade + 1));
        const double ring = kSealRadius + 6 + sinceStamp * 9;
        p.drawEllipse(kSealCentre, ring, ring * 0.9);
        p.setPen(Qt::NoPen);
        for (int k = 0; k < 10; ++k) {
            const double a = 2 * M_PI * k / 10 + 0.3;
            const double d = kSealRadius + 10 + sinceStamp * (7 + (k % 3) * 2);
            const QPointF at = kSealCentre + QPointF(d * std::cos(a), d * std::sin(a) * 0.9);
            p.setBrush(k % 2 ? kGold : kWaxLight);
            const double s = 6 * fade + 1;
            p.drawRect(QRectF(at - QPointF(s / 2, s / 2), QSizeF(s, s)));
        }
    }
    return image;
}

// --- banner: palette reduction -------------------------------------------------------------------

struct Rgba {
    int r, g, b, a;
};

int distance(const Rgba& x, const Rgba& y)
{
    const int dr = x.r - y.r, dg = x.g - y.g, db = x.b - y.b, da = x.a - y.a;
    return 2 * dr * dr + 4 * dg * dg + db * db + 3 * da * da;
}

// Median cut over the frame's colours (weighted by use), index 0 kept for full transparency.
QImage toIndexed(const QImage& frame)
{
    const QImage src = frame.convertToFormat(QImage::Format_ARGB32);
    std::map<QRgb, int> histogram;
    for (int y = 0; y < src.height(); ++y) {
        const QRgb* line = reinterpret_cast<const QRgb*>(src.constScanLine(y));
        for (int x = 0; x < src.width(); ++x)
            if (qAlpha(line[x]) >= 8)
                ++histogram[line[x]];
    }
    struct Entry {
        Rgba c;
        int n;
    };
    std::vector<Entry> colours;
    for (const auto& [rgb, n] : histogram)
        colours.push_back({{qRed(rgb), qGreen(rgb), qBlue(rgb), qAlpha(rgb)}, n});

    struct Box {
        std::size_t begin, end;
    };
    std::vector<Box> boxes{{0, colours.size()}};
    const auto channel = [](const Rgba& c, int k) { return k == 0 ? c.r : k == 1 ? c.g : k == 2 ? c.b : c.a; };
    while (boxes.size() < 255) {
        // Split the box with the widest channel range.
        int bestBox = -1, bestChannel = 0, bestRange = 0;
        for (std::size_t b = 0; b < boxes.size(); ++b) {
            if (boxes[b].end - boxes[b].begin < 2)
                continue;
            for (int k = 0; k < 4; ++k) {
                int lo = 255, hi = 0;
                for (std::size_t e = boxes[b].begin; e < boxes[b].end; ++e) {
                    lo = std::min(lo, channel(colours[e].c, k));
                    hi = std::max(hi, channel(colours[e].c, k));
                }
                if (hi - lo > bestRange) {
                    bestRange = hi - lo;
                    bestBox = static_cast<int>(b);
                    bestChannel = k;
                }
            }
        }
        if (bestBox < 0)
            break;
        Box& box = boxes[bestBox];
        std::sort(colours.begin() + box.begin, colours.begin() + box.end, [&](const Entry& x, const Entry& y) {
            return channel(x.c, bestChannel) < channel(y.c, bestChannel);
        });
        long total = 0;
        for (std::size_t e = box.begin; e < box.end; ++e)
            total += colours[e].n;
        long seen = 0;
        std::size_t cut = box.begin + 1;
        for (std::size_t e = box.begin; e < box.end - 1; ++e) {
            seen += colours[e].n;
            cut = e + 1;
            if (seen * 2 >= total)
                break;
        }
        const Box upper{cut, box.end};
        box.end = cut;
        boxes.push_back(upper);
    }

    QList<QRgb> table{qRgba(0, 0, 0, 0)};
    std::vector<Rgba> palette{{0, 0, 0, 0}};
    for (const Box& box : boxes) {
        if (box.begin == box.end)
            continue;
        double r = 0, g = 0, b = 0, a = 0, n = 0;
        for (std::size_t e = box.begin; e < box.end; ++e) {
            const double w = colours[e].n;
            r += colours[e].c.r * w;
            g += colours[e].c.g * w;
            b += colours[e].c.b * w;
            a += colours[e].c.a * w;
            n += w;
        }
        const Rgba c{int(r / n + 0.5), int(g / n + 0.5), int(b / n + 0.5), int(a / n + 0.5)};
        palette.push_back(c);
        table.push_back(qRgba(c.r, c.g, c.b, c.a));
    }

    std::map<QRgb, uchar> nearest;
    QImage out(src.size(), QImage::Format_Indexed8);
    out.setColorTable(table);
    for (int y = 0; y < src.height(); ++y) {
        const QRgb* line = reinterpret_cast<const QRgb*>(src.constScanLine(y));
        uchar* dst = out.scanLine(y);
        for (int x = 0; x < src.width(); ++x) {
            const QRgb rgb = line[x];
            if (qAlpha(rgb) < 8) {
                dst[x] = 0;
                continue;
            }
            auto it = nearest.find(rgb);
            if (it == nearest.end()) {
                const Rgba c{qRed(rgb), qGreen(rgb), qBlue(rgb), qAlpha(rgb)};
                int best = 1;
                for (int k = 2; k < static_cast<int>(palette.size()); ++k)
                    if (distance(c, palette[k]) < distance(c, palette[best]))
                        best = k;
                it = nearest.emplace(rgb, static_cast<uchar>(best)).first;
            }
            dst[x] = it->second;
        }
    }
    return out;
}

// --- the stamp sound -----------------------------------------------------------------------------

constexpr int kRate = 32000;
constexpr int kSeconds = 2;
constexpr int kSamples = kRate * kSeconds;

QByteArray stampWav()
{
    std::vector<double> left(kSamples, 0.0), right(kSamples, 0.0);
    std::uint32_t seed = 0x5354414d;
    const auto noise = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return (seed >> 8) / double(1 << 24) * 2 - 1;
    };
    const auto add = [&](int at, double l, double r) {
        if (at >= 0 && at < kSamples) {
            left[at] += l;
            right[at] += r;
        }
    };

    // A soft blip as each letter of the name pops up, panned across.
    for (int k = 0; k < 6; ++k) {
        const int start = (14 + 3 * k) * kRate / 30;
        const double freq = 660 * std::pow(2.0, k / 12.0 * 2);
        const double pan = k / 5.0;
        for (int n = 0; n < kRate / 20; ++n) {
            const double t = n / double(kRate);
            const double v = 0.10 * std::exp(-t / 0.015) * std::sin(2 * M_PI * freq * t);
            add(start + n, v * (1 - 0.6 * pan), v * (0.4 + 0.6 * pan));
        }
    }

    // The seal's fall: rushing air that swells until the blow and stops with it.
    const int whooshStart = static_cast<int>(0.95 * kRate);
    const int stamp = kStampFrame * kRate / 30; // 1.4 s
    double lowL = 0, lowR = 0;
    for (int n = whooshStart; n < stamp; ++n) {
        const double t = (n - whooshStart) / double(stamp - whooshStart);
        const double cutoff = 0.02 + 0.25 * t * t;
        lowL += cutoff * (noise() - lowL);
        lowR += cutoff * (noise() - lowR);
        const double gain = 0.9 * t * t;
        add(n, gain * lowL, gain * lowR);
    }

    // The blow: a falling low thud, a short knock and a burst of crackle.
    double crackle = 0;
    for (int n = 0; n < kRate / 2; ++n) {
        const double t = n / double(kRate);
        const double phase = 2 * M_PI * (55 * t + (140 - 55) * 0.08 * (1 - std::exp(-t / 0.08)));
        const double thud = 0.85 * std::exp(-t / 0.11) * std::sin(phase);
        const double knock = 0.25 * std::exp(-t / 0.02) * std::sin(2 * M_PI * 420 * t);
        crackle += 0.5 * (noise() - crackle);
        const double burst = 0.35 * std::exp(-t / 0.012) * crackle;
        const double attack = std::min(1.0, n / 32.0);
        add(stamp + n, attack * (thud + knock + burst), attack * (thud + knock + 0.8 * burst));
    }

    // A small bell as the light passes over the name.
    const int bell = 50 * kRate / 30;
    for (int n = 0; n < kRate / 3 && bell + n < kSamples; ++n) {
        const double t = n / double(kRate);
        const double v = std::exp(-t / 0.09) * (0.07 * std::sin(2 * M_PI * 1319 * t) + 0.04 * std::sin(2 * M_PI * 1976 * t));
        add(bell + n, v * 0.7, v);
    }

    // Fade out the last 40 ms so the end doesn't click.
    const int fade = kRate / 25;
    for (int n = 0; n < fade; ++n) {
        const double g = n / double(fade);
        left[kSamples - 1 - n] *= g;
        right[kSamples - 1 - n] *= g;
    }

    // RIFF header, "fmt " (16 bytes), a LIST/INFO chunk naming the software (26 bytes), "data".
    constexpr std::size_t kDataSize = kSamples * 4;
    static const char kSoftware[14] = "mrv_resources"; // 13 characters and the terminating zero
    constexpr std::size_t kListSize = 4 + 8 + sizeof kSoftware;
    static_assert(kListSize == 26);
    mrv::Bytes wav(12 + 8 + 16 + 8 + kListSize + 8 + kDataSize);
    std::size_t at = 0;
    const auto tag = [&](const char* t) {
        std::copy(t, t + 4, wav.begin() + static_cast<std::ptrdiff_t>(at));
        at += 4;
    };
    const auto u32 = [&](std::uint32_t v) { mrv::writeU32(wav, at, v); at += 4; };
    const auto u16 = [&](std::uint16_t v) { mrv::writeU16(wav, at, v); at += 2; };
    tag("RIFF");
    u32(static_cast<std::uint32_t>(wav.size() - 8));
    tag("WAVE");
    tag("fmt ");
    u32(16);
    u16(1);         // PCM
    u16(2);         // stereo
    u32(kRate);
    u32(kRate * 4); // byte rate
    u16(4);         // block align
    u16(16);        // bits per sample
    tag("LIST");
    u32(kListSize);
    tag("INFO");
    tag("ISFT");
    u32(sizeof kSoftware);
    std::copy(kSoftware, kSoftware + sizeof kSoftware, wav.begin() + static_cast<std::ptrdiff_t>(at));
    at += sizeof kSoftware;
    tag("data");
    u32(kDataSize);
    const auto sample = [](double v) {
        return static_cast<std::uint16_t>(static_cast<std::int16_t>(std::lround(std::clamp(v, -1.0, 1.0) * 32767)));
    };
    for (int n = 0; n < kSamples; ++n) {
        u16(sample(left[n]));
        u16(sample(right[n]));
    }
    return QByteArray(reinterpret_cast<const char*>(wav.data()), static_cast<qsizetype>(wav.size()));
}

bool writeBanner(const QDir& root)
{
    if (!root.mkpath(QStringLiteral("banner")))
        return false;
    for (int i = 0; i < kBannerFrames; ++i) {
        const QString name = QStringLiteral("banner/%1.png").arg(i + 1, 2, 10, QLatin1Char('0'));
        if (!writeFile(root.filePath(name), pngBytes(toIndexed(bannerFrame(i)))))
            return false;
    }
    return writeFile(root.filePath(QStringLiteral("banner/stamp.wav")), stampWav());
}

} // namespace

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_resources <resources directory>\n");
        return 2;
    }
    const QDir root(QString::fromLocal8Bit(argv[1]));
    if (!root.exists()) {
        std::fprintf(stderr, "make_resources: %s is not a directory\n", argv[1]);
        return 1;
    }
    return writeIcons(root) && writeBanner(root) ? 0 : 1;
}

#include "platform/play_sound.h"

#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSink>
#include <QBuffer>
#include <QCoreApplication>
#include <QMediaDevices>
#include <QPointer>

#include "core/byte_io.h"

#include <cstdint>
#include <cstring>

namespace mrv {

namespace {

struct WavPcm {
    int channels = 0;
    int sampleRate = 0;
    int bits = 0;
    std::size_t dataOffset = 0;
    std::size_t dataSize = 0;
};

// Walks the RIFF chunks for "fmt " and "data"; anything but plain integer PCM is refused.
bool parseWav(const unsigned char* p, std::size_t size, WavPcm& out)
{
    if (size < 12 || std::memcmp(p, "RIFF", 4) != 0 || std::memcmp(p + 8, "WAVE", 4) != 0)
        return false;
    const Bytes bytes(p, p + size);
    bool haveFormat = false;
    std::size_t pos = 12;
    while (pos + 8 <= size) {
        const std::uint32_t chunkSize = readU32(bytes, pos + 4);
        const std::size_t body = pos + 8;
        const std::size_t available = size - body;
        if (std::memcmp(p + pos, "fmt ", 4) == 0) {
            if (chunkSize < 16 || available < 16)
                return false;
            const unsigned tag = readU16(bytes, body);
            out.channels = readU16(bytes, body + 2);
            out.sampleRate = static_cast<int>(readU32(bytes, body + 4));
            out.bits = readU16(bytes, body + 14);
            if (tag != 1)
                return false;
            haveFormat = true;
        } else if (std::memcmp(p + pos, "data", 4) == 0) {
            out.dataOffset = body;
            // A truncated file plays what is there.
            out.dataSize = chunkSize < available ? chunkSize : available;
            return haveFormat && out.channels > 0 && out.sampleRate > 0
                   && (out.bits == 8 || out.bits == 16 || out.bits == 32);
        }
        if (chunkSize > available)
            return false;
        pos = body + chunkSize + (chunkSize & 1);
    }
    return false;
}

QAudioFormat::SampleFormat sampleFormat(int bits)
{
    switch (bits) {
    case 8: return QAudioFormat::UInt8;
    case 16: return QAudioFormat::Int16;
    default: return QAudioFormat::Int32;
    }
}

// The sink of the sound on now; owned by the application object so it goes before Qt shuts down.
QPointer<QAudioSink> current;

} // namespace

bool playWavAsync(const char* data, std::size_t size)
{
    WavPcm wav;
    if (data == nullptr || !parseWav(reinterpret_cast<const unsigned char*>(data), size, wav))
        return false;
    auto* app = QCoreApplication::instance();
    if (app == nullptr)
        return false;

    if (current) {
        current->stop();
        current->deleteLater();
    }

    const QAudioDevice device = QMediaDevices::defaultAudioOutput();
    if (device.isNull())
        return false;
    QAudioFormat format;
    format.setChannelCount(wav.channels);
    format.setSampleRate(wav.sampleRate);
    format.setSampleFormat(sampleFormat(wav.bits));
    if (!device.isFormatSupported(format))
        return false;

    auto* sink = new QAudioSink(device, format, app);
    // The caller keeps the bytes alive, so the buffer reads them in place.
    auto* buffer = new QBuffer(sink);
    buffer->setData(QByteArray::fromRawData(data + wav.dataOffset, static_cast<qsizetype>(wav.dataSize)));
    buffer->open(QIODevice::ReadOnly);
    QObject::connect(sink, &QAudioSink::stateChanged, sink, [sink](QAudio::State state) {
        if (state == QAudio::IdleState || state == QAudio::StoppedState) {
            sink->stop();
            sink->deleteLater();
        }
    });
    current = sink;
    sink->start(buffer);
    return true;
}

} // namespace mrv

#include "platform/play_sound.h"

#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSink>
#include <QBuffer>
#include <QCoreApplication>
#include <QMediaDevices>
#include <QPointer>

#include "platform/riff.h"

#include <cstddef>
#include <span>

namespace mrv {

namespace {

struct WavPcm {
    int channels = 0;
    int sampleRate = 0;
    int bits = 0;
    std::size_t dataOffset = 0;
    std::size_t dataSize = 0;
};

// Finds "fmt " and "data"; anything but plain integer PCM, a format after the data, or a chunk other than the
// data cut short by the end of the file is refused.
bool parseWav(std::span<const unsigned char> file, WavPcm& out)
{
    if (!isRiffWave(file))
        return false;
    bool haveFormat = false;
    RiffChunk chunk;
    for (RiffWalker walk(file); walk.next(chunk);) {
        if (chunk.is("fmt ")) {
            if (chunk.size < kWavFormatSize)
                return false;
            const WavFormat format = readWavFormat(file.subspan(chunk.body, chunk.size));
            out.channels = static_cast<int>(format.channels);
            out.sampleRate = static_cast<int>(format.sampleRate);
            out.bits = static_cast<int>(format.bits);
            if (format.tag != kWavPcm)
                return false;
            haveFormat = true;
        } else if (chunk.is("data")) {
            out.dataOffset = chunk.body;
            out.dataSize = chunk.size; // a truncated file plays what is there
            return haveFormat && out.channels > 0 && out.sampleRate > 0
                   && (out.bits == 8 || out.bits == 16 || out.bits == 32);
        }
        if (chunk.declared > chunk.size)
            return false;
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
    if (data == nullptr || !parseWav({reinterpret_cast<const unsigned char*>(data), size}, wav))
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

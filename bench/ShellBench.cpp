// The desktop program with the largest pictures, offscreen:
//   - Open/24, Open/32: "Buka" of a 16384 x 16384 picture (the pixel cap) until
//     its window is painted; Open/RLE: a 1080-byte RLE8 file claiming that size.
//     Counters: seconds, the peak memory above what the program held before
//     (peak_MiB) and that peak against the picture's pixel bytes (x_pixels).
//     Targets: 24 bits at most 3 s and 1.5 x its pixel bytes.
//   - Hide48MP: "Penyembunyian" of a file filling an 8000 x 6000 picture; the
//     longest time without a repaint of the program's windows from the command's
//     start to its end (max_gap_ms; target at most 500 ms).
// The pictures are written to $TMPDIR (up to 1 GiB each) and removed after.
// Run with the machine otherwise idle; the load average is printed with each.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>

#include <cstdio>
#include <fstream>
#include <cstring>
#include <vector>

#include "ShellFixture.h"
#include "platform/qt/DialogDriver.h"
#include "shell/Main.h"
#include "shell/PRNG.h"
#include "shell/child.h"

using namespace korvanta;

namespace {

QApplication& App()
{
    static int argc = 1;
    static char name[] = "ShellBench";
    static char* argv[] = {name, nullptr};
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    static qt::TApplication app(argc, argv);
    return app;
}

// A field of /proc/self/status in KiB (VmRSS, VmHWM).
long StatusKiB(const char* field)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::string key = std::string(field) + ":";
    while (std::getline(status, line))
        if (line.rfind(key, 0) == 0) return std::stol(line.substr(key.size()));
    return -1;
}

// Makes the kernel count the peak from now on (VmHWM := VmRSS).
void ResetPeak()
{
    std::ofstream("/proc/self/clear_refs") << "5";
}

double LoadAverage()
{
    double load = -1;
    if (std::FILE* file = std::fopen("/proc/loadavg", "r")) {
        if (std::fscanf(file, "%lf", &load) != 1) load = -1;
        std::fclose(file);
    }
    return load;
}

void PutLe(std::vector<char>& out, std::size_t at, std::uint32_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i) out[at + i] = static_cast<char>(value >> (8 * i));
}

// Cheap noise (xorshift64), so that writing a gigabyte takes seconds.
void FillNoise(std::vector<char>& bytes, std::uint64_t& state)
{
    for (std::size_t i = 0; i < bytes.size(); i += 8) {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        std::memcpy(bytes.data() + i, &state, std::min<std::size_t>(8, bytes.size() - i));
    }
}

// Writes a BMP file row by row (noise pixels), never holding the picture.
void WritePlainBmp(const QString& fileName, int width, int height, int bits)
{
    const std::size_t stride = (std::size_t(width) * bits + 31) / 32 * 4;
    std::vector<char> header(54, 0);
    header[0] = 'B';
    header[1] = 'M';
    PutLe(header, 2, static_cast<std::uint32_t>(54 + stride * height), 4);
    PutLe(header, 10, 54, 4);
    PutLe(header, 14, 40, 4);
    PutLe(header, 18, static_cast<std::uint32_t>(width), 4);
    PutLe(header, 22, static_cast<std::uint32_t>(height), 4);
    PutLe(header, 26, 1, 2);
    PutLe(header, 28, static_cast<std::uint32_t>(bits), 2);
    std::ofstream file(QFile::encodeName(fileName).toStdString(), std::ios::binary);
    file.write(header.data(), std::streamsize(header.size()));
    std::vector<char> row(stride);
    std::uint64_t state = 0x9E3779B97F4A7C15u;
    for (int y = 0; y < height; ++y) {
        FillNoise(row, state);
        file.write(row.data(), std::streamsize(row.size()));
    }
}

// 54-byte headers, a 256-entry palette and one "end of picture" code: 1080 bytes.
void WriteRleClaim(const QString& fileName, int width, int height)
{
    std::vector<char> bytes(1080, 0);
    bytes[0] = 'B';
    bytes[1] = 'M';
    PutLe(bytes, 2, 1080, 4);
    PutLe(bytes, 10, 1078, 4);
    PutLe(bytes, 14, 40, 4);
    PutLe(bytes, 18, static_cast<std::uint32_t>(width), 4);
    PutLe(bytes, 22, static_cast<std::uint32_t>(height), 4);
    PutLe(bytes, 26, 1, 2);
    PutLe(bytes, 28, 8, 2);
    PutLe(bytes, 30, 1, 4);  // BI_RLE8
    PutLe(bytes, 34, 2, 4);
    PutLe(bytes, 46, 256, 4);
    for (int i = 0; i < 256; ++i) PutLe(bytes, 54 + 4 * i, static_cast<std::uint32_t>(i * 0x010101), 4);
    bytes[1078] = 0;
    bytes[1079] = 1;
    std::ofstream(QFile::encodeName(fileName).toStdString(), std::ios::binary).write(bytes.data(), 1080);
}

void BM_Open(benchmark::State& state, int bits, bool rle)
{
    App();
    constexpr int kSide = 16384;
    QTemporaryDir dir;
    const QString fileName = dir.filePath("besar.bmp");
    if (rle) WriteRleClaim(fileName, kSide, kSide);
    else WritePlainBmp(fileName, kSide, kSide, bits);
    const double pixelBytes = double(kSide) * kSide * (rle ? 1 : bits / 8);
    test::StartProgram();
    for (auto _ : state) {
        const long before = StatusKiB("VmRSS");
        ResetPeak();
        QElapsedTimer clock;
        clock.start();
        TCForm* form = test::OpenPicture(fileName);
        QApplication::processEvents();
        state.SetIterationTime(double(clock.nsecsElapsed()) / 1e9);
        const long peak = StatusKiB("VmHWM") - before;
        if (!form || form->Image1->Picture().Width() != kSide) state.SkipWithError("the picture did not open");
        state.counters["peak_MiB"] = double(peak) / 1024;
        state.counters["x_pixels"] = double(peak) * 1024 / pixelBytes;
        state.counters["load"] = LoadAverage();
        MForm->Tutupsemua1->trigger();
        test::FlushDeletes();
    }
    test::StopProgram();
}

// Records when any widget is painted.
class PaintClock : public QObject {
public:
    explicit PaintClock(const QElapsedTimer& clock) : clock_(clock) {}
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint) times.push_back(clock_.nsecsElapsed());
        return QObject::eventFilter(watched, event);
    }
    std::vector<qint64> times;

private:
    const QElapsedTimer& clock_;
};

void BM_Hide48MP(benchmark::State& state)
{
    App();
    constexpr int kWidth = 8000;
    constexpr int kHeight = 6000;
    QTemporaryDir dir;
    const QString picture = dir.filePath("48mp.bmp");
    WritePlainBmp(picture, kWidth, kHeight, 24);
    const QString payload = dir.filePath("isi.bin");
    {
        std::vector<char> bytes(std::size_t(kWidth) * kHeight * 3 / 8 - 17);
        std::uint64_t state = 2;
        FillNoise(bytes, state);
        std::ofstream(QFile::encodeName(payload).toStdString(), std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
    }
    test::StartProgram();
    test::OpenPicture(picture);
    for (auto _ : state) {
        QElapsedTimer clock;
        PaintClock paints(clock);
        qApp->installEventFilter(&paints);
        qt::DialogDriver::AnswerFile(payload);
        qt::DialogDriver::OnNextModal([&](QDialog&) {
            PassForm->Edit1->setText("bench");
            PassForm->Edit2->setText("bench");
            PassForm->Button1->click();
            // The time in the dialog is the user's, not the command's: the
            // count starts again when it closes.
            paints.times.push_back(-1 - clock.nsecsElapsed());
        });
        clock.start();
        MForm->Penyembunyian1->trigger();
        const qint64 end = clock.nsecsElapsed();
        qApp->removeEventFilter(&paints);
        state.SetIterationTime(double(end) / 1e9);

        qint64 gap = 0;
        qint64 last = 0;
        for (std::size_t i = 0; i < paints.times.size(); ++i) {
            if (paints.times[i] < 0) {
                last = -1 - paints.times[i];
                continue;
            }
            gap = std::max(gap, paints.times[i] - last);
            last = paints.times[i];
        }
        gap = std::max(gap, end - last);
        if (MForm->ActiveMDIChild()->Caption() != QStringLiteral("Hide1.KVX")) state.SkipWithError("no result window");
        state.counters["max_gap_ms"] = double(gap) / 1e6;
        state.counters["paints"] = double(paints.times.size());
        state.counters["load"] = LoadAverage();
    }
    test::StopProgram();
}

}  // namespace

BENCHMARK_CAPTURE(BM_Open, 24, 24, false)->Name("Open/24")->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Open, 32, 32, false)->Name("Open/32")->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Open, RLE, 8, true)->Name("Open/RLE")->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Hide48MP)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

#include "cli/PictureFile.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>

#include "cli/AtomicOutput.h"
#include "engine/Image.h"
#include "platform/BmpCodec.h"
#include "platform/Errors.h"
#include "platform/FileOps.h"

namespace korvanta {

namespace {

constexpr std::size_t kFileHeader = 14;
constexpr std::size_t kInfoHeader = 40;
constexpr std::size_t kPlainHeader = kFileHeader + kInfoHeader;
// Larger files hold no picture the codec accepts (4 bytes per pixel at the
// pixel cap, with room for headers and palette); they are not read into memory.
constexpr std::uint64_t kMaxFileBytes = static_cast<std::uint64_t>(kMaxPixelCount) * 4 + (std::uint64_t{1} << 24);

std::uint32_t load32(const std::uint8_t* p)
{
    return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[3]} << 24;
}
std::uint16_t load16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }
void store32(std::uint8_t* p, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// The header the codec writes for a 24-bit picture of width x height pixels.
std::array<std::uint8_t, kPlainHeader> plainHeader(int width, int height, std::size_t imageSize)
{
    std::array<std::uint8_t, kPlainHeader> h{};
    h[0] = 'B';
    h[1] = 'M';
    store32(&h[2], static_cast<std::uint32_t>(kPlainHeader + imageSize));
    store32(&h[10], kPlainHeader);
    store32(&h[14], kInfoHeader);
    store32(&h[18], static_cast<std::uint32_t>(width));
    store32(&h[22], static_cast<std::uint32_t>(height));
    h[26] = 1;   // planes
    h[28] = 24;  // bits per pixel
    store32(&h[34], static_cast<std::uint32_t>(imageSize));
    store32(&h[38], 2835);  // 72 dots per inch
    store32(&h[42], 2835);
    return h;
}

}  // namespace

TPictureFile::TPictureFile(const std::string& path, TUse use, bool allowPlain) : path_(path)
{
    TFileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    const int fd = file.get();
    if (fd < 0) ThrowInOutError("read", path, errno);
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size == 0 ||
        static_cast<std::uint64_t>(info.st_size) > kMaxFileBytes) {
        // Pipes, devices, empty files and files larger than any picture: the
        // codec reads them and says what is wrong.
        file.Close();
        bitmap_.LoadFromFile(path);
        return;
    }
    size_ = static_cast<std::size_t>(info.st_size);
    if (use == TUse::Read) {
        void* mapped = ::mmap(nullptr, size_, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, 0);
        const int error = errno;
        if (mapped == MAP_FAILED) ThrowInOutError("read", path, error);
        bytes_ = static_cast<std::uint8_t*>(mapped);
        mapped_ = true;
    } else {
        buffer_ = std::make_unique_for_overwrite<std::uint8_t[]>(size_);
        std::size_t got = 0;
        while (got < size_) {
            const ssize_t n = ::read(fd, buffer_.get() + got, size_ - got);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) ThrowInOutError("read", path, errno);
            if (n == 0) break;
            got += static_cast<std::size_t>(n);
        }
        size_ = got;
        bytes_ = buffer_.get();
    }
    file.Close();

    // A plain 24-bit file, read as the codec would read it; anything else,
    // down to a field the codec might judge otherwise, goes to the codec.
    const std::uint8_t* b = bytes_;
    if (allowPlain && size_ >= kPlainHeader && b[0] == 'B' && b[1] == 'M' && load32(b + 14) == kInfoHeader &&
        load16(b + 26) == 1 && load16(b + 28) == 24 && load32(b + 30) == 0 && load32(b + 46) == 0) {
        const auto width = static_cast<std::int32_t>(load32(b + 18));
        const auto height = static_cast<std::int32_t>(load32(b + 22));
        const std::size_t offset = load32(b + 10);
        if (width > 0 && height > 0 && std::int64_t{width} * height <= kMaxPixelCount && offset >= kPlainHeader) {
            const std::size_t stride = (static_cast<std::size_t>(width) * 3 + 3) / 4 * 4;
            if (offset <= size_ && stride * static_cast<std::size_t>(height) <= size_ - offset) {
                plain_ = true;
                width_ = width;
                height_ = height;
                offset_ = offset;
                stride_ = stride;
                return;
            }
        }
    }
    try {
        bitmap_ = DecodeBmp(std::span<const std::uint8_t>(bytes_, size_), path);
    } catch (...) {
        if (mapped_) ::munmap(bytes_, size_);
        throw;
    }
    if (mapped_) ::munmap(bytes_, size_);
    mapped_ = false;
    buffer_.reset();
    bytes_ = nullptr;
}

TPictureFile::~TPictureFile()
{
    if (mapped_) ::munmap(bytes_, size_);
}

TBgrRows TPictureFile::rows() const
{
    // Bottom-up: the top row is the last one stored.
    return {bytes_ + offset_ + stride_ * static_cast<std::size_t>(height_ - 1), -static_cast<std::ptrdiff_t>(stride_),
            width_, height_};
}

void TPictureFile::Hide(TKeystream& keystream, TProgressHost& host, std::string_view fileName,
                        std::span<const std::uint8_t> content)
{
    TOperationEngine engine;
    if (!plain_) {
        TImageProcessEngine().ConvertForHiding(bitmap_, host);
        engine.StartWalk(bitmap_);
        engine.EmbedFile(bitmap_, keystream, host, fileName, content);
        return;
    }
    // The codec writes zero padding; so does this file from now on.
    const std::size_t used = static_cast<std::size_t>(width_) * 3;
    if (used < stride_)
        for (int y = 0; y < height_; ++y) std::memset(bytes_ + offset_ + stride_ * static_cast<std::size_t>(y) + used, 0, stride_ - used);
    const TBgrRows pixels = rows();
    engine.StartWalk(pixels);
    engine.EmbedFile(pixels, keystream, host, fileName, content);
}

TExtractResult TPictureFile::ReadRecordHeader(TOperationEngine& engine, TKeystream& keystream) const
{
    if (!plain_) {
        engine.StartWalk(bitmap_);
        return engine.ReadRecordHeader(bitmap_, keystream);
    }
    const TBgrRows pixels = rows();
    engine.StartWalk(pixels);
    return engine.ReadRecordHeader(pixels, keystream);
}

void TPictureFile::ExtractContent(TOperationEngine& engine, TProgressHost& host, TExtractResult& record) const
{
    if (plain_)
        engine.ExtractContent(rows(), host, record);
    else
        engine.ExtractContent(bitmap_, host, record);
}

void TPictureFile::WriteTo(TAtomicOutput& output) const
{
    if (!plain_) {
        const std::vector<std::uint8_t> encoded = EncodeBmp(bitmap_);
        output.Write(encoded.data(), encoded.size());
        return;
    }
    const std::size_t imageSize = stride_ * static_cast<std::size_t>(height_);
    const auto header = plainHeader(width_, height_, imageSize);
    output.Write(header.data(), header.size());
    output.Write(bytes_ + offset_, imageSize);
}

}  // namespace korvanta

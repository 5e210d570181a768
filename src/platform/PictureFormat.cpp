#include "platform/PictureFormat.h"

#include <cstring>

#include "platform/BmpCodec.h"
#include "platform/Errors.h"
#include "platform/InputFile.h"

namespace korvanta {

const char kLossyFormatHint[] = "lossy formats destroy hidden bits; convert to PNG or BMP first";

namespace {

bool StartsWith(std::span<const std::uint8_t> head, std::size_t at, const char* text, std::size_t length)
{
    return head.size() >= at + length && std::memcmp(head.data() + at, text, length) == 0;
}

}  // namespace

TPictureFormat DetectPictureFormat(std::span<const std::uint8_t> head)
{
    // "\x89PNG" alone: the rest of PNG's signature (CR LF, 0x1A, LF) is there
    // to catch damage by text-mode transfers, which the PNG decoder reports.
    if (StartsWith(head, 0, "\x89PNG", 4)) return TPictureFormat::Png;
    if (StartsWith(head, 0, "BM", 2)) return TPictureFormat::Bmp;
    if (StartsWith(head, 0, "\xFF\xD8\xFF", 3)) return TPictureFormat::Jpeg;
    if (StartsWith(head, 0, "GIF87a", 6) || StartsWith(head, 0, "GIF89a", 6)) return TPictureFormat::Gif;
    if (StartsWith(head, 0, "RIFF", 4) && StartsWith(head, 8, "WEBP", 4)) return TPictureFormat::WebP;
    return TPictureFormat::Unknown;
}

const char* PictureFormatName(TPictureFormat format)
{
    switch (format) {
    case TPictureFormat::Bmp: return "BMP";
    case TPictureFormat::Png: return "PNG";
    case TPictureFormat::Jpeg: return "JPEG";
    case TPictureFormat::Gif: return "GIF";
    case TPictureFormat::WebP: return "WebP";
    case TPictureFormat::Unknown: break;
    }
    return "unknown";
}

TPicture DecodePicture(std::span<const std::uint8_t> file, const std::string& name)
{
    TPicture picture;
    picture.Format = DetectPictureFormat(file);
    switch (picture.Format) {
    case TPictureFormat::Bmp:
        picture.Bitmap = DecodeBmp(file, name);
        return picture;
    case TPictureFormat::Png: {
        TPngPicture png = DecodePng(file, name);
        picture.Bitmap = std::move(png.Bitmap);
        picture.Png = std::move(png.Metadata);
        return picture;
    }
    case TPictureFormat::Jpeg:
    case TPictureFormat::Gif:
    case TPictureFormat::WebP:
        throw EInvalidGraphic(TGraphicFault::LossyFormat, name,
                              "\"" + name + "\" is a " + PictureFormatName(picture.Format) + " picture: " +
                                  kLossyFormatHint + ".",
                              {static_cast<std::int64_t>(picture.Format)});
    case TPictureFormat::Unknown:
        break;
    }
    if (file.empty())
        throw EInvalidGraphic(TGraphicFault::Empty, name,
                              "\"" + name + "\" is not a readable picture: the file is empty.");
    throw EInvalidGraphic(TGraphicFault::UnknownFormat, name,
                          "\"" + name +
                              "\" is neither a BMP nor a PNG picture: it starts with the signature of neither.");
}

TPicture LoadPicture(const std::string& path)
{
    // The larger of the two formats' limits: PNG's, which allows a filter
    // byte per row besides 4 bytes per pixel.
    const std::vector<std::uint8_t> file = ReadWholeFile(path, kMaxPngFileBytes);
    return DecodePicture(file, path);
}

void EncodePicture(const TBitmap& bitmap, TPictureFormat format, const TPngMetadata& png, const TByteSink& sink)
{
    switch (format) {
    case TPictureFormat::Bmp:
        // A band of rows at a time: the picture is not held a second time, encoded.
        EncodeBmp(bitmap, sink);
        return;
    case TPictureFormat::Png:
        EncodePng(bitmap, png, sink);
        return;
    default:
        throw EInvalidOperation(std::string("A picture cannot be written as ") + PictureFormatName(format) +
                                ": only BMP and PNG keep hidden bits.");
    }
}

}  // namespace korvanta

#include "seal/SealWording.h"

#include <string>

namespace korvanta {

std::string WordSealError(const ESealError& error, TWording& words)
{
    const TSealFigures& f = error.Figures;
    switch (error.Kind()) {
    case TSealFailure::NotSealed:
    case TSealFailure::Malformed: break;
    case TSealFailure::Truncated:
        return words(TrLater("The sealed file in this picture is cut short: only {0} bytes, fewer than the smallest "
                             "sealed file. Nothing was written."),
                     {std::to_string(f.Bytes)});
    case TSealFailure::UnknownVersion:
        return words(TrLater("The sealed file in this picture has format version {0}, which this program does not "
                             "read. Nothing was written."),
                     {std::to_string(f.Version)});
    case TSealFailure::RefusedCost:
        return words(TrLater("The sealed file in this picture asks for a key derivation of {0} passes and {1} KiB of "
                             "memory, outside the accepted range. Nothing was written."),
                     {std::to_string(f.Cost.OpsLimit), std::to_string(f.Cost.MemLimitKiB)});
    case TSealFailure::NotOpened:
        return words(TrLater("This passphrase does not open the sealed file in the picture, or the picture was "
                             "altered. Nothing was written."));
    case TSealFailure::NameRefused:
        return words(TrLater("The file's name ({0} bytes) cannot be kept in a sealed file."), {std::to_string(f.Bytes)});
    case TSealFailure::KeyDerivationFailed:
        return words(TrLater("Not enough memory to derive the key from the passphrase ({0} KiB needed)."),
                     {std::to_string(f.Cost.MemLimitKiB)});
    }
    return words(TrLater("The sealed file in this picture is damaged. Nothing was written."));
}

}  // namespace korvanta

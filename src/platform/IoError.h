#pragma once
// The errors of the file layer, each built in one place so that every file
// failure of the core reads the same way: "Cannot <verb> "<path>": <cause>."

#include <cstdint>
#include <string>

#include "platform/Errors.h"

namespace korvanta {

// A failed system call: the sentence ends with the system's own words for errorCode.
EInOutError SystemError(TIoOperation operation, const std::string& path, int errorCode);
// path names a folder (isFolder) or a device, pipe, socket or link.
EInOutError NotRegularError(TIoOperation operation, const std::string& path, bool isFolder);
EInOutError TooLargeError(const std::string& path, std::uint64_t size, std::uint64_t limit);
EInOutError EndedEarlyError(const std::string& path, std::uint64_t there, std::uint64_t needed);
EInOutError ExistsError(const std::string& path);

}  // namespace korvanta

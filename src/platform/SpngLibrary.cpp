#include "platform/SpngLibrary.h"

#include <dlfcn.h>

#include <string>

#include "platform/Errors.h"

namespace korvanta {

namespace {

// The table, or why it could not be filled.
struct TLoaded {
    TSpngLibrary Library;
    std::string Failure;  // empty when the table is complete
};

// What dlerror says about the call that just failed.
std::string LoaderReason()
{
    const char* reason = dlerror();
    return reason != nullptr ? reason : "no reason given";
}

TLoaded Load()
{
    TLoaded loaded;
    void* handle = dlopen(kSpngLibrary, RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        loaded.Failure = LoaderReason();
        return loaded;
    }
    // dlsym returns an object pointer; POSIX guarantees that a function's
    // address survives the conversion.
#define KORVANTA_SPNG_RESOLVE(name)                                                       \
    if (loaded.Failure.empty()) {                                                         \
        void* symbol = dlsym(handle, "spng_" #name);                                      \
        if (symbol == nullptr)                                                            \
            loaded.Failure = LoaderReason();                                              \
        else                                                                              \
            loaded.Library.name = reinterpret_cast<decltype(loaded.Library.name)>(symbol); \
    }
    KORVANTA_SPNG_FUNCTIONS(KORVANTA_SPNG_RESOLVE)
#undef KORVANTA_SPNG_RESOLVE
    // A library that lacks a function stays loaded all the same: the table
    // is never filled again, and unloading gains nothing.
    return loaded;
}

}  // namespace

const TSpngLibrary& Spng()
{
    static const TLoaded loaded = Load();
    if (!loaded.Failure.empty())
        throw ELibraryUnavailable(kSpngLibrary, loaded.Failure,
                                  std::string("PNG pictures cannot be read or written: the library ") + kSpngLibrary +
                                      " cannot be loaded (" + loaded.Failure + ").");
    return loaded.Library;
}

}  // namespace korvanta

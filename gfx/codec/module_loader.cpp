// The library-backed codecs on Linux, through clickvane-codecs.so: the module
// is looked for beside the program (the build tree), then in the install
// folder, on the first call that needs it, and stays loaded. Without it those
// decoders give the empty bitmap and those encoders empty bytes, as for any
// other failure; PictureCodecsAvailable says why.
#include <dlfcn.h>
#include <unistd.h>

#include <climits>
#include <mutex>
#include <string>

#include "gfx/codec/codec.h"
#include "gfx/codec/codec_module.h"

namespace clickvane {
namespace {

// Forwards picture decoding and encoding to a function table taken from a shared library. The
// public functions only add a format number; Decode and Encode get the table from Module(), whose
// first call runs the search and keeps its outcome. Results come back through BitmapSink and
// VectorSink, so the memory that holds them is allocated and owned on this side.
struct Loaded {
    // Null exactly when no module was accepted; why then holds the reason and is empty otherwise.
    const codec_module::Table* table = nullptr;
    std::string why;
};

std::string ProgramFolder() {
    char path[PATH_MAX];
    // readlink writes no terminating zero, so the string below is built from the returned length.
    const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    if (length <= 0) {
        return ".";
    }
    const std::string program(path, static_cast<size_t>(length));
    const size_t slash = program.rfind('/');
    // "/opt/app/tool" gives "/opt/app"; "/tool" gives an empty string, which still works because
    // Load adds the slash.
    return slash == std::string::npos ? "." : program.substr(0, slash);
}

Loaded Load() {
    Loaded loaded;
    const std::string folder = ProgramFolder();
    for (const std::string& path :
         {folder + "/" + codec_module::kFileName,
          folder + "/" + codec_module::kInstallDir + "/" + codec_module::kFileName}) {
        // An absent file leaves why untouched, so the message at the end of Load appears only if
        // no candidate gave a reason of its own.
        if (access(path.c_str(), F_OK) != 0) {
            continue;
        }
        // RTLD_NOW resolves the functions at once, so an unresolved one fails here, with a reason,
        // and not in the middle of a later call.
        void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (module == nullptr) {
            const char* error = dlerror();
            loaded.why = error != nullptr ? error : path + " cannot be loaded";
            continue;
        }
        auto entry = reinterpret_cast<codec_module::Entry>(dlsym(module, codec_module::kEntryName));
        const codec_module::Table* table = entry != nullptr ? entry() : nullptr;
        // The version is compared before either function pointer is used. A missing entry function
        // takes the same path, as it leaves table null.
        if (table == nullptr || table->version != codec_module::kVersion) {
            loaded.why = path + " belongs to another build";
            dlclose(module);
            continue;
        }
        loaded.table = table;
        // The first candidate may have left a reason before the second one loaded.
        loaded.why.clear();
        return loaded;
    }
    if (loaded.why.empty()) {
        loaded.why = std::string(codec_module::kFileName) +
                     " is neither beside the program nor in " + folder + "/" +
                     codec_module::kInstallDir;
    }
    return loaded;
}

const Loaded& Module() {
    // Initialised once even when several threads arrive together. A failure is kept too: a module
    // installed later is not noticed until the program restarts.
    static const Loaded loaded = Load();
    return loaded;
}

uint32_t* BitmapSink(void* context, int width, int height) {
    auto* bitmap = static_cast<Bitmap*>(context);
    *bitmap = Bitmap(width, height);
    // The module copies the whole picture through this one pointer, so the rows must lie one after
    // another without gaps.
    return bitmap->IsEmpty() ? nullptr : bitmap->Row(0);
}

bool VectorSink(void* context, const uint8_t* data, size_t size) {
    auto* out = static_cast<std::vector<uint8_t>*>(context);
    out->insert(out->end(), data, data + size);
    return true;
}

Bitmap Decode(int format, std::span<const uint8_t> bytes) {
    const codec_module::Table* table = Module().table;
    Bitmap bitmap;
    if (table == nullptr || bytes.empty() ||
        !table->decode(format, bytes.data(), bytes.size(), BitmapSink, &bitmap)) {
        // The sink may already have given bitmap its dimensions when decode reports failure, so a
        // fresh empty one is returned.
        return Bitmap();
    }
    return bitmap;
}

std::vector<uint8_t> Encode(int format, const Bitmap& bitmap, int quality) {
    const codec_module::Table* table = Module().table;
    std::vector<uint8_t> out;
    if (table == nullptr || bitmap.IsEmpty() ||
        !table->encode(format, bitmap.Row(0), bitmap.Width(), bitmap.Height(), quality, VectorSink,
                       &out)) {
        return {};
    }
    return out;
}

}  // namespace

// Loads the module if nothing has yet. On success a given why is overwritten with an empty string.
bool PictureCodecsAvailable(std::string* why) {
    const Loaded& loaded = Module();
    if (why != nullptr) {
        *why = loaded.why;
    }
    return loaded.table != nullptr;
}

Bitmap DecodePng(std::span<const uint8_t> bytes) {
    return Decode(codec_module::kPng, bytes);
}
Bitmap DecodeJpeg(std::span<const uint8_t> bytes) {
    return Decode(codec_module::kJpeg, bytes);
}
Bitmap DecodeGif(std::span<const uint8_t> bytes) {
    return Decode(codec_module::kGif, bytes);
}
Bitmap DecodeTiff(std::span<const uint8_t> bytes) {
    return Decode(codec_module::kTiff, bytes);
}

std::vector<uint8_t> EncodeJpeg(const Bitmap& bitmap, int quality) {
    return Encode(codec_module::kJpeg, bitmap, quality);
}
std::vector<uint8_t> EncodeGif(const Bitmap& bitmap) {
    // The 0 only fills the quality parameter, which the module ignores for GIF and TIFF.
    return Encode(codec_module::kGif, bitmap, 0);
}
std::vector<uint8_t> EncodeTiff(const Bitmap& bitmap) {
    return Encode(codec_module::kTiff, bitmap, 0);
}

}  // namespace clickvane

// The picture libraries (libpng's reader, libjpeg, giflib, libtiff) live in a
// module loaded at run time, clickvane-codecs.so, so that a program loads them
// only when it reads a picture file or writes one of those formats. This is
// the plain C call table between gfx/codec and that module: pixels and bytes
// cross it in buffers the caller owns, never as C++ objects, so the module and
// the program may each carry their own C++ runtime.
#pragma once

#include <cstddef>
#include <cstdint>

namespace clickvane::codec_module {

// Raised whenever the table or the meaning of a call changes; a module of
// another build is refused.
inline constexpr int kVersion = 1;
// The module's file name, beside the program or in kInstallDir relative to the
// program's folder.
inline constexpr char kFileName[] = "clickvane-codecs.so";
inline constexpr char kInstallDir[] = "../lib/clickvane";
inline constexpr char kEntryName[] = "clickvane_codecs_table";

// Formats, as PictureFormat numbers them.
inline constexpr int kJpeg = 2;
inline constexpr int kGif = 3;
inline constexpr int kTiff = 4;
inline constexpr int kPng = 5;

// Gives a buffer of width * height pixel words for the decoded picture, or
// null to refuse it.
using PixelSink = uint32_t* (*)(void* context, int width, int height);
// Takes the next piece of an encoded file; false stops the encoder.
using ByteSink = bool (*)(void* context, const uint8_t* data, size_t size);

struct Table {
    int version;
    // Decodes bytes of the format into the sink's buffer (0x00RRGGBB words, rows
    // top-down); false when they cannot be read.
    bool (*decode)(int format, const uint8_t* data, size_t size, PixelSink sink, void* context);
    // Encodes width x height pixels (0x00RRGGBB words, rows top-down) as the
    // format (quality: JPEG only) into the sink; false on failure.
    bool (*encode)(int format, const uint32_t* pixels, int width, int height, int quality,
                   ByteSink sink, void* context);
};

// The module's only export: returns its table.
using Entry = const Table* (*)();

}  // namespace clickvane::codec_module

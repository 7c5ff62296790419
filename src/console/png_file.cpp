#include "console/png_file.h"

#include <errno.h>
#include <png.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

namespace {

// The encoded bytes as libpng hands them out.
struct SPngBuffer {
    u8* bytes;
    size_t size, capacity;
    bool failed;
};

void appendBytes(png_structp png, png_bytep data, png_size_t length)
{
    SPngBuffer* b = (SPngBuffer*)png_get_io_ptr(png);
    if (b->failed)
        return;
    if (b->size + length > b->capacity) {
        size_t grown = b->capacity ? b->capacity * 2 : 65536;
        while (grown < b->size + length)
            grown *= 2;
        u8* bigger = (u8*)realloc(b->bytes, grown);
        if (!bigger) {
            b->failed = true;
            return;
        }
        b->bytes = bigger;
        b->capacity = grown;
    }
    memcpy(b->bytes + b->size, data, length);
    b->size += length;
}

void flushNothing(png_structp)
{
}

}  // namespace

u8* pngEncode(const u8* rgba, int width, int height, bool keepAlpha, size_t* size)
{
    if (!rgba || width <= 0 || height <= 0)
        return nullptr;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        return nullptr;
    }
    SPngBuffer out = { nullptr, 0, 0, false };
    u8* row = (u8*)malloc((size_t)width * 4);
    if (!row || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        free(row);
        free(out.bytes);
        return nullptr;
    }
    png_set_write_fn(png, &out, appendBytes, flushNothing);
    png_set_IHDR(png, info, width, height, 8, keepAlpha ? PNG_COLOR_TYPE_RGBA : PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < height; y++) {
        const u8* src = rgba + (size_t)y * width * 4;
        if (keepAlpha) {
            png_write_row(png, (png_const_bytep)src);
            continue;
        }
        for (int x = 0; x < width; x++) {
            row[x * 3 + 0] = src[x * 4 + 0];
            row[x * 3 + 1] = src[x * 4 + 1];
            row[x * 3 + 2] = src[x * 4 + 2];
        }
        png_write_row(png, row);
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    free(row);
    if (out.failed) {
        free(out.bytes);
        return nullptr;
    }
    *size = out.size;
    return out.bytes;
}

bool pngWriteFile(const char* path, const u8* bytes, size_t size, int* error)
{
    FILE* f = fopen(path, "wb");
    if (!f) {
        *error = errno;
        return false;
    }
    bool ok = fwrite(bytes, 1, size, f) == size;
    int reason = ok ? 0 : (errno ? errno : EIO);
    errno = 0;
    if (fclose(f) != 0 && ok) {
        ok = false;
        reason = errno ? errno : EIO;
    }
    *error = reason;
    return ok;
}

bool pngWrite(const char* path, const u8* rgba, int width, int height, bool keepAlpha, int* error)
{
    int reason = ENOMEM;
    size_t size = 0;
    u8* bytes = pngEncode(rgba, width, height, keepAlpha, &size);
    bool ok = bytes && pngWriteFile(path, bytes, size, &reason);
    free(bytes);
    if (!ok && error)
        *error = reason;
    return ok;
}

bool pngRead(const char* path, std::vector<u8>& rgba, int* width, int* height)
{
    FILE* f = fopen(path, "rb");
    if (!f)
        return false;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!info) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        fclose(f);
        return false;
    }
    std::vector<png_bytep> rows;
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        fclose(f);
        return false;
    }
    png_init_io(png, f);
    png_read_info(png, info);
    png_uint_32 w = png_get_image_width(png, info), h = png_get_image_height(png, info);
    if (w == 0 || h == 0 || w > 16384 || h > 16384)
        png_error(png, "bad size");
    // Whatever the file holds becomes 8-bit RGBA.
    png_set_expand(png);
    png_set_strip_16(png);
    png_set_gray_to_rgb(png);
    png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    if (png_get_rowbytes(png, info) != (size_t)w * 4)
        png_error(png, "unexpected layout");
    rgba.assign((size_t)w * h * 4, 0);
    rows.resize(h);
    for (png_uint_32 y = 0; y < h; y++)
        rows[y] = rgba.data() + (size_t)y * w * 4;
    png_read_image(png, rows.data());
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    fclose(f);
    *width = (int)w;
    *height = (int)h;
    return true;
}

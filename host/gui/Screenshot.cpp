/*
 * Copies a shown window's pixels into memory as RGB and encodes them with libpng. SaveWindowPng()
 * checks the window and reads the pixels, then hands them to WritePng(), which opens the file and
 * writes it. Either one returns false with the reason in the error text, and the pixel buffer and
 * file close themselves on each return.
 */
#include "Screenshot.h"

#include <FL/Fl.H>
#include <FL/Fl_Window.H>
#include <FL/fl_draw.H>
#include <png.h>

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

namespace adchost {

namespace {

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

bool WritePng(const std::string& path, const unsigned char* rgb, int width, int height, std::string& error)
{
    std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "wb"));
    if (!file) {
        error = "cannot write " + path + ": " + std::strerror(errno);
        return false;
    }
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
    if (png == nullptr || info == nullptr) {
        // Either pointer may be null here; libpng frees just what was created.
        png_destroy_write_struct(&png, &info);
        error = "out of memory for the PNG encoder";
        return false;
    }
    // One pointer per row into the packed buffer, three bytes a pixel: at width 960, row 2 starts
    // at byte 5760. The vector is built before setjmp, so a jump back skips no destructor.
    std::vector<png_bytep> rows(static_cast<std::size_t>(height));
    for (int y = 0; y < height; ++y)
        rows[static_cast<std::size_t>(y)] =
            const_cast<png_bytep>(rgb + static_cast<std::size_t>(y) * static_cast<std::size_t>(width) * 3);
    // libpng reports its errors by longjmp; nothing here needs unwinding.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        error = "cannot encode " + path;
        return false;
    }
    png_init_io(png, file.get());
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
                 PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    png_write_image(png, rows.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

}  // namespace

bool SaveWindowPng(Fl_Window& window, const std::string& path, std::string& error)
{
    if (!window.shown() || window.w() <= 0 || window.h() <= 0) {
        error = "the window is not shown";
        return false;
    }
    // Pending redraws are carried out first, or the picture would show the window's earlier state.
    Fl::flush();
    window.make_current();
    // Given no buffer, FLTK allocates one with new[], which the array unique_ptr releases; the
    // default alpha of 0 gives three bytes a pixel, as WritePng() expects.
    std::unique_ptr<unsigned char[]> pixels(fl_read_image(nullptr, 0, 0, window.w(), window.h()));
    if (!pixels) {
        error = "cannot read the window's pixels";
        return false;
    }
    return WritePng(path, pixels.get(), window.w(), window.h(), error);
}

}  // namespace adchost

/*
 * Encodes a BgraImage as an 8-bit RGBA PNG held in memory, and for the file variants hands those
 * bytes to the file system's replace_file. encode_png checks the pixel buffer's length and
 * allocates the row buffer and an output reserve; then run_encoder drives libpng. libpng's
 * callbacks all receive the same EncodeJob: output bytes are appended to its string, and errors
 * and warnings are collected there as text. Errors leave libpng by longjmp back to the setjmp in
 * run_encoder, so the job lives in the caller and the encoder keeps only plain locals.
 */
#include "capture/png_writer.hpp"

#include <png.h>

#include <new>
#include <vector>

#include <fmt/format.h>

namespace mercavo {
namespace {

// Everything the encoder's callbacks touch. Kept outside the function that calls setjmp so that
// a longjmp out of libpng never skips a destructor.
struct EncodeJob {
  const BgraImage* image = nullptr;
  // Sized to width × 4 before encoding, so run_encoder never allocates, and reused for every row.
  std::vector<std::uint8_t> row;  // one converted row
  std::string out;
  std::string error;
  // Each warning libpng reports, joined with "; ". They reach the caller only when encoding fails.
  std::string warnings;
  bool out_of_memory = false;
};

void on_png_error(png_structp png, png_const_charp message) {
  auto* job = static_cast<EncodeJob*>(png_get_error_ptr(png));
  job->error = message != nullptr ? message : "error de PNG";
  // Does not return: control goes back to the setjmp in run_encoder, which frees the libpng
  // structures and returns false.
  png_longjmp(png, 1);
}

void on_png_warning(png_structp png, png_const_charp message) {
  auto* job = static_cast<EncodeJob*>(png_get_error_ptr(png));
  if (!job->warnings.empty()) job->warnings += "; ";
  job->warnings += message != nullptr ? message : "";
}

void on_png_write(png_structp png, png_bytep data, png_size_t length) {
  auto* job = static_cast<EncodeJob*>(png_get_io_ptr(png));
  try {
    job->out.append(reinterpret_cast<const char*>(data), length);
  } catch (const std::bad_alloc&) {
    job->out_of_memory = true;
  }
  // Raised only after the catch block has ended, so the longjmp that png_error performs does not
  // leave from inside an exception handler.
  if (job->out_of_memory) png_error(png, "sin memoria para el PNG");
}

void on_png_flush(png_structp) {}

// BGRA with any alpha becomes RGBA, fully opaque.
void convert_row(const std::uint8_t* bgra, std::uint8_t* rgba, std::uint32_t width) {
  // Swaps the first and third bytes of each pixel and forces alpha to 255: BGRA (10, 20, 30, 0)
  // becomes RGBA (30, 20, 10, 255).
  for (std::uint32_t x = 0; x < width; ++x, bgra += 4, rgba += 4) {
    rgba[0] = bgra[2];
    rgba[1] = bgra[1];
    rgba[2] = bgra[0];
    rgba[3] = 255;
  }
}

// Only trivially destructible locals live here, because libpng leaves by longjmp.
bool run_encoder(EncodeJob& job) {
  png_structp png =
      png_create_write_struct(PNG_LIBPNG_VER_STRING, &job, on_png_error, on_png_warning);
  if (png == nullptr) {
    job.error = "no se pudo preparar el codificador PNG";
    return false;
  }
  png_infop info = png_create_info_struct(png);
  if (info == nullptr) {
    png_destroy_write_struct(&png, nullptr);
    job.error = "no se pudo preparar el codificador PNG";
    return false;
  }
  // Every libpng error after this point lands here with the job's error text already set by
  // on_png_error.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  const BgraImage& image = *job.image;
  png_set_write_fn(png, &job, on_png_write, on_png_flush);
  png_set_IHDR(png, info, image.width, image.height, 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_set_compression_level(png, 6);
  png_write_info(png, info);
  // The row offset y × stride is computed in size_t, so it does not wrap at 32 bits for large
  // images.
  const std::size_t stride = std::size_t{image.width} * 4;
  for (std::uint32_t y = 0; y < image.height; ++y) {
    convert_row(&image.pixels[y * stride], job.row.data(), image.width);
    png_write_row(png, job.row.data());
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return true;
}

}  // namespace

std::expected<std::string, std::string> encode_png(const BgraImage& image) {
  EncodeJob job;
  job.image = &image;
  const std::uint64_t expected_bytes = std::uint64_t{image.width} * image.height * 4;
  if (image.width != 0 && image.height != 0 && image.pixels.size() != expected_bytes) {
    return std::unexpected(
        fmt::format("tamaño de imagen incorrecto: {}×{} píxeles necesitan {} "
                    "bytes y hay {}",
                    image.width, image.height, expected_bytes, image.pixels.size()));
  }
  try {
    job.row.resize(std::size_t{image.width} * 4);
    // Reserves a quarter of the raw pixel size plus 1024 bytes so appends rarely reallocate. For
    // example, a 100 × 100 image has 40,000 raw bytes and reserves 10,000 + 1,024.
    job.out.reserve(static_cast<std::size_t>(expected_bytes / 4 + 1024));
  } catch (const std::exception&) {
    return std::unexpected("sin memoria para el PNG");
  }
  if (!run_encoder(job)) {
    // With warnings, the text reads "{error}: {warning}; {warning}".
    if (job.warnings.empty()) return std::unexpected(job.error);
    return std::unexpected(fmt::format("{}: {}", job.error, job.warnings));
  }
  return std::move(job.out);
}

std::expected<void, std::string> write_png_file(platform::FileSystem& files,
                                                const std::filesystem::path& path,
                                                const BgraImage& image) {
  auto encoded = encode_png(image);
  if (!encoded) return std::unexpected(encoded.error());
  // Encoding finishes before the file is touched, so an encoding failure leaves the existing file
  // alone.
  return files.replace_file(path, *encoded);
}

std::expected<void, std::string> write_png_file(const std::filesystem::path& path,
                                                const BgraImage& image) {
  return write_png_file(platform::system_files(), path, image);
}

}  // namespace mercavo

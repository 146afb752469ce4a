#include "capture/png_reader.hpp"

#include <png.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <vector>

#include <fmt/format.h>

namespace mercavo {
namespace {

// libpng reports errors by longjmp. Everything a longjmp can cross (libpng's own frames and the
// callbacks below) holds only trivially destructible data, and each setjmp sits in a small
// function whose C++ objects all live in its caller, so no destructor is ever skipped.

constexpr std::size_t kReadBuffer = 8 * 1024;

// Where the compressed bytes come from: a memory span or an open file.
struct ByteSource {
  const std::uint8_t* data = nullptr;
  std::size_t size = 0;
  std::size_t pos = 0;
  std::FILE* file = nullptr;
};

struct DecodeState {
  ByteSource source;
  char message[256] = {};  // the text of the error that ended decoding
};

struct Header {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::size_t row_bytes = 0;
  int color_type = 0;
  int channels = 0;
};

void keep_message(DecodeState* state, const char* text) {
  std::snprintf(state->message, sizeof state->message, "%s", text != nullptr ? text : "");
}

[[noreturn]] void on_error(png_structp png, png_const_charp text) {
  keep_message(static_cast<DecodeState*>(png_get_error_ptr(png)), text);
  png_longjmp(png, 1);
}

void on_warning(png_structp, png_const_charp) {}

void on_read(png_structp png, png_bytep out, std::size_t count) {
  auto* state = static_cast<DecodeState*>(png_get_error_ptr(png));
  ByteSource& source = state->source;
  if (source.file != nullptr) {
    std::size_t got = std::fread(out, 1, count, source.file);
    if (got == count) return;
    if (std::ferror(source.file) != 0) {
      int code = errno;
      char text[200];
      std::snprintf(text, sizeof text, "%s (os error %d)", std::strerror(code), code);
      png_error(png, text);
    }
    png_error(png, "PNG incompleto: el archivo termina antes de tiempo");
  }
  if (source.size - source.pos < count) {
    png_error(png, "PNG incompleto: el archivo termina antes de tiempo");
  }
  std::memcpy(out, source.data + source.pos, count);
  source.pos += count;
}

// Reads the chunks before the image data.
bool read_info(png_structp png, png_infop info) {
  if (setjmp(png_jmpbuf(png))) return false;
  // The byte limit governs instead of libpng's default of a million pixels a side.
  png_set_user_limits(png, 0x7fffffff, 0x7fffffff);
  png_read_info(png, info);
  return true;
}

// Sets up the expansion to 8-bit samples; libpng allocates its row buffers here.
bool start_rows(png_structp png, png_infop info, Header* out) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_set_expand(png);
  png_set_strip_16(png);
  png_set_interlace_handling(png);
  png_read_update_info(png, info);
  out->width = png_get_image_width(png, info);
  out->height = png_get_image_height(png, info);
  out->row_bytes = png_get_rowbytes(png, info);
  out->color_type = png_get_color_type(png, info);
  out->channels = png_get_channels(png, info);
  return true;
}

// The samples a pixel has once expanded: palette to RGB, grey to 8 bits, tRNS to alpha.
int expanded_channels(int color_type, bool has_trns) {
  switch (color_type) {
    case PNG_COLOR_TYPE_GRAY:
      return has_trns ? 2 : 1;
    case PNG_COLOR_TYPE_GRAY_ALPHA:
      return 2;
    case PNG_COLOR_TYPE_PALETTE:
    case PNG_COLOR_TYPE_RGB:
      return has_trns ? 4 : 3;
    default:
      return 4;
  }
}

// The memory decoding needs: the decoded picture plus libpng's two row buffers, at most eight
// bytes a pixel each. Empty when it does not fit the address space.
std::optional<std::size_t> decoding_bytes(std::size_t width, std::size_t height, int channels) {
  constexpr std::size_t kMax = std::numeric_limits<std::size_t>::max();
  const std::size_t row = width * static_cast<std::size_t>(channels);  // width < 2^31
  if (height != 0 && row > kMax / height) return std::nullopt;
  const std::size_t picture = row * height;
  const std::size_t row_buffers = 2 * 8 * (width + 8);
  if (picture > kMax - row_buffers) return std::nullopt;
  return picture + row_buffers;
}

bool read_rows(png_structp png, png_bytepp rows) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_read_image(png, rows);
  return true;
}

struct PngHandles {
  png_structp png = nullptr;
  png_infop info = nullptr;
  PngHandles() = default;
  PngHandles(const PngHandles&) = delete;
  PngHandles& operator=(const PngHandles&) = delete;
  ~PngHandles() {
    if (png != nullptr) png_destroy_read_struct(&png, info != nullptr ? &info : nullptr, nullptr);
  }
};

std::string message_of(const DecodeState& state) {
  if (state.message[0] == '\0') return "PNG dañado";
  return state.message;
}

std::expected<BgraImage, std::string> decode(DecodeState& state, std::size_t max_decoded_bytes) {
  PngHandles handles;
  handles.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &state, on_error, on_warning);
  if (handles.png == nullptr) return std::unexpected("No se pudo preparar el lector de PNG");
  handles.info = png_create_info_struct(handles.png);
  if (handles.info == nullptr) return std::unexpected("No se pudo preparar el lector de PNG");
  png_set_read_fn(handles.png, nullptr, on_read);

  if (!read_info(handles.png, handles.info)) return std::unexpected(message_of(state));
  // Refuse before anything is sized by the header: it can declare a picture of many gigabytes.
  const bool has_trns = png_get_valid(handles.png, handles.info, PNG_INFO_tRNS) != 0;
  const int channels = expanded_channels(png_get_color_type(handles.png, handles.info), has_trns);
  auto needed = decoding_bytes(png_get_image_width(handles.png, handles.info),
                               png_get_image_height(handles.png, handles.info), channels);
  if (!needed || *needed > max_decoded_bytes) return std::unexpected(kPngTooLarge);

  Header header;
  if (!start_rows(handles.png, handles.info, &header)) return std::unexpected(message_of(state));
  if (header.channels != channels ||
      header.row_bytes != std::size_t{header.width} * static_cast<std::size_t>(channels)) {
    return std::unexpected("PNG con un formato de color no admitido");
  }
  const std::size_t decoded_size = header.row_bytes * header.height;

  std::vector<std::uint8_t> decoded(decoded_size);
  std::vector<png_bytep> rows(header.height);
  for (std::uint32_t y = 0; y < header.height; ++y) {
    rows[y] = decoded.data() + std::size_t{y} * header.row_bytes;
  }
  if (!read_rows(handles.png, rows.data())) return std::unexpected(message_of(state));

  BgraImage image;
  image.width = header.width;
  image.height = header.height;
  const std::size_t pixels = std::size_t{header.width} * header.height;
  image.pixels.resize(pixels * 4);
  const bool colour = channels >= 3;
  const std::uint8_t* in = decoded.data();
  std::uint8_t* out = image.pixels.data();
  for (std::size_t i = 0; i < pixels; ++i, in += channels, out += 4) {
    if (colour) {
      out[0] = in[2];
      out[1] = in[1];
      out[2] = in[0];
    } else {
      out[0] = out[1] = out[2] = in[0];
    }
    out[3] = 255;
  }
  return image;
}

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};

std::string os_error_text(int code) {
  return fmt::format("{} (os error {})", std::strerror(code), code);
}

}  // namespace

std::expected<BgraImage, std::string> decode_png(std::span<const std::uint8_t> data,
                                                 std::size_t max_decoded_bytes) {
  DecodeState state;
  state.source.data = data.data();
  state.source.size = data.size();
  return decode(state, max_decoded_bytes);
}

std::expected<BgraImage, std::string> read_png_file(const std::filesystem::path& path,
                                                    std::size_t max_decoded_bytes) {
  errno = 0;
  std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
  if (!file) return std::unexpected(os_error_text(errno != 0 ? errno : ENOENT));
  std::setvbuf(file.get(), nullptr, _IOFBF, kReadBuffer);
  DecodeState state;
  state.source.file = file.get();
  return decode(state, max_decoded_bytes);
}

}  // namespace mercavo

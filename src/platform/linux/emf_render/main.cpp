// mercavo-emf-render WIDTH HEIGHT MEMORY_MIB: reads one EMF on standard input and writes the
// page drawn into a white WIDTH × HEIGHT picture on standard output, 4 bytes a pixel (blue,
// green, red, alpha), rows top-down. Exits 0 on success and 1 on any failure, writing nothing
// then. The EMF is outside input: the helper caps its own memory and processor time first, and
// libemf2svg and librsvg run only here, never in the program.

#include <cairo.h>
#include <librsvg/rsvg.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

extern "C" {
#include <emf2svg.h>
}

// In sanitizer builds the libraries' process-lifetime caches must not turn into a failed exit.
extern "C" const char* __asan_default_options() { return "detect_leaks=0"; }

namespace {

constexpr std::size_t kMaxInput = 64u << 20;
constexpr rlim_t kCpuSeconds = 15;

bool parse_size(const char* text, unsigned long max, unsigned long& out) {
  char* end = nullptr;
  errno = 0;
  out = std::strtoul(text, &end, 10);
  return errno == 0 && end != text && *end == '\0' && out >= 1 && out <= max;
}

bool read_all(int fd, std::string& data) {
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) return true;
    if (data.size() + static_cast<std::size_t>(n) > kMaxInput) return false;
    data.append(buffer, static_cast<std::size_t>(n));
  }
}

bool write_all(int fd, const unsigned char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  unsigned long width = 0;
  unsigned long height = 0;
  unsigned long memory_mib = 0;
  if (argc != 4 || !parse_size(argv[1], 20000, width) || !parse_size(argv[2], 20000, height) ||
      !parse_size(argv[3], 16384, memory_mib)) {
    std::fputs("uso: mercavo-emf-render ANCHO ALTO MEMORIA_MIB\n", stderr);
    return 1;
  }
  rlimit cpu{kCpuSeconds, kCpuSeconds};
  ::setrlimit(RLIMIT_CPU, &cpu);
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
  // Sanitizer builds reserve far more address space than any limit worth setting.
  const rlim_t bytes = static_cast<rlim_t>(memory_mib) << 20;
  rlimit memory{bytes, bytes};
  ::setrlimit(RLIMIT_AS, &memory);
#endif

  // The libraries may print; only the pixels go to the real standard output.
  const int pixels_fd = ::dup(STDOUT_FILENO);
  ::dup2(STDERR_FILENO, STDOUT_FILENO);
  if (pixels_fd < 0) return 1;

  std::string emf;
  if (!read_all(STDIN_FILENO, emf) || emf.empty()) return 1;

  generatorOptions options{};
  options.nameSpace = nullptr;
  options.verbose = false;
  options.emfplus = true;
  options.svgDelimiter = true;
  options.imgWidth = static_cast<double>(width);
  options.imgHeight = static_cast<double>(height);
  char* svg = nullptr;
  size_t svg_length = 0;
  if (emf2svg(emf.data(), emf.size(), &svg, &svg_length, &options) == 0 || svg == nullptr) {
    std::free(svg);
    return 1;
  }

  GError* error = nullptr;
  RsvgHandle* handle =
      rsvg_handle_new_from_data(reinterpret_cast<const guint8*>(svg), svg_length, &error);
  std::free(svg);
  if (handle == nullptr) {
    if (error != nullptr) g_error_free(error);
    return 1;
  }
  cairo_surface_t* surface = cairo_image_surface_create(
      CAIRO_FORMAT_ARGB32, static_cast<int>(width), static_cast<int>(height));
  cairo_t* cr = cairo_create(surface);
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_paint(cr);
  const RsvgRectangle viewport{0, 0, static_cast<double>(width), static_cast<double>(height)};
  const bool drawn = rsvg_handle_render_document(handle, cr, &viewport, &error) != 0;
  cairo_destroy(cr);
  g_object_unref(handle);
  if (!drawn || cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
    if (error != nullptr) g_error_free(error);
    cairo_surface_destroy(surface);
    return 1;
  }
  cairo_surface_flush(surface);
  // ARGB32 in native byte order is blue, green, red, alpha on a little-endian machine; the page
  // is opaque, so the premultiplied values are the colours themselves.
  const unsigned char* data = cairo_image_surface_get_data(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  bool ok = true;
  for (unsigned long y = 0; y < height && ok; ++y) {
    ok = write_all(pixels_fd, data + y * static_cast<std::size_t>(stride), width * 4);
  }
  cairo_surface_destroy(surface);
  ::close(pixels_fd);
  return ok ? 0 : 1;
}

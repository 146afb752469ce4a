// snap_window TITLE_PART OUT.png: captures the first visible window whose title holds
// TITLE_PART (on the display named by DISPLAY) and saves it as a PNG.
#include <cstdio>
#include <string>

#include "capture/png_writer.hpp"
#include "capture/window_capture.hpp"
#include "java/processes.hpp"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "uso: snap_window TEXTO_DEL_TITULO SALIDA.png\n");
    return 2;
  }
  const std::string part = argv[1];
  for (const mercavo::WindowEntry& window : mercavo::list_visible_windows()) {
    if (window.title.find(part) == std::string::npos) continue;
    mercavo::CaptureOutcome outcome = mercavo::capture_window(window.hwnd, std::nullopt);
    if (!outcome.image) {
      std::fprintf(stderr, "No se pudo capturar \"%s\"\n", window.title.c_str());
      return 1;
    }
    if (auto saved = mercavo::write_png_file(argv[2], *outcome.image); !saved) {
      std::fprintf(stderr, "%s\n", saved.error().c_str());
      return 1;
    }
    std::printf("%s: %ux%u\n", window.title.c_str(), outcome.image->width, outcome.image->height);
    return 0;
  }
  std::fprintf(stderr, "No hay ninguna ventana con \"%s\" en el título\n", part.c_str());
  return 1;
}

// sicar-simulado: a window that looks like the sale screen of a Java point-of-sale program,
// for the tests that find, capture and read a POS window under Xvfb.
//
// Usage: sicar-simulado SALE.json [--title TEXT] [--geometry WxH+X+Y] [--iconify]
//                                 [--cover X,Y,W,H]
//
// SALE.json (every member optional):
//   {
//     "title": "SICAR Punto de Venta - Venta",          window title
//     "items": [                                           rows of the sale table, in order
//       {"qty": "2", "name": "Refresco cola 600 ml", "price": "$18.50", "amount": "$37.00"}
//     ],
//     "total": "$37.00",                                   shown after "TOTAL"
//     "articles": 2,                                       shown as "Artículos: 2" (default: the
//                                                          number of rows)
//     "cover_title": "Aviso del sistema",                  title of the covering window
//     "screen": {"background": "#FFFFFF", "shapes": [...]} a drawing that replaces the sale table
//   }
// The texts are drawn as given. A name wider than the description column wraps onto more lines.
// A "screen" member is drawn instead of the sale table: its background, then each shape in order,
// either {"rect": [X, Y, W, H], "color": "#RRGGBB"} or a one-line text {"text": T, "x": X,
// "y": Y (top of the text's line), "px": SIZE, "font": FAMILY, "color": "#RRGGBB", "bold": true,
// "align": "right" (X is then the right edge)}.
//
// With --render OUT.png the window is not shown: the drawing of SALE.json at the --geometry size
// (or the screen's "width" and "height") is written to OUT.png and the program ends.
//
// Drawing (1366×768 by default), dark text on white in DejaVu Sans for OCR: a blue band
// (#1F3A5F) across the top 48 px with "SICAR Punto de Venta" in white; the table header
// "Cant. Descripción Precio Importe" on light grey (#D9D9D9) at y 64-96; item rows from y 104;
// the footer with "Artículos: N" and "TOTAL" with its amount in the bottom 90 px. The covering
// window is solid red (#B03030) with its title in white.
//
// Control: one command per line on standard input, each answered on standard output with
// "ok <command>" once done and drawn (or "error <text>"):
//   reload              read SALE.json again (SIGUSR1 does the same, without an answer)
//   iconify / deiconify minimise / restore the main window (needs a window manager)
//   cover X Y W H       show the covering window (transient for the main one) at that place
//   uncover             hide the covering window
//   quit                end
// Once the main window is mapped and drawn the program prints "ready <window id> <pid>".

#include <gdk/gdkx.h>
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace {

struct Item {
  std::string qty, name, price, amount;
};

struct Sale {
  std::string title = "SICAR Punto de Venta - Venta";
  std::vector<Item> items;
  std::string total = "$0.00";
  std::optional<long> articles;
  std::string cover_title = "Aviso del sistema";
  nlohmann::json screen;  // a drawing of its own, or null
};

struct App {
  std::string sale_path;
  std::optional<std::string> title_override;
  Sale sale;
  GtkWidget* main_window = nullptr;
  GtkWidget* main_area = nullptr;
  GtkWidget* cover_window = nullptr;
  int width = 1366, height = 768, x = 0, y = 0;
  bool announced = false;
  bool iconify_at_start = false;
  std::optional<std::vector<int>> cover_at_start;
  std::vector<std::string> pending_replies;  // answered after the next drawn frame
  std::string input;                         // partial command line
};

App app;

std::string text_member(const nlohmann::json& j, const char* key, const std::string& fallback) {
  if (!j.contains(key)) return fallback;
  const auto& v = j.at(key);
  if (v.is_string()) return v.get<std::string>();
  if (v.is_number()) return v.dump();
  return fallback;
}

bool load_sale(std::string* error) {
  std::ifstream in(app.sale_path);
  if (!in) {
    *error = "cannot open " + app.sale_path;
    return false;
  }
  nlohmann::json j = nlohmann::json::parse(in, nullptr, false);
  if (j.is_discarded() || !j.is_object()) {
    *error = "invalid JSON in " + app.sale_path;
    return false;
  }
  Sale sale;
  sale.title = text_member(j, "title", sale.title);
  sale.total = text_member(j, "total", sale.total);
  sale.cover_title = text_member(j, "cover_title", sale.cover_title);
  if (j.contains("articles") && j["articles"].is_number_integer()) {
    sale.articles = j["articles"].get<long>();
  }
  if (j.contains("items") && j["items"].is_array()) {
    for (const auto& row : j["items"]) {
      if (!row.is_object()) continue;
      sale.items.push_back({text_member(row, "qty", ""), text_member(row, "name", ""),
                            text_member(row, "price", ""), text_member(row, "amount", "")});
    }
  }
  if (j.contains("screen") && j["screen"].is_object()) sale.screen = j["screen"];
  if (app.title_override) sale.title = *app.title_override;
  app.sale = std::move(sale);
  return true;
}

void reply(const std::string& line) {
  std::fputs((line + "\n").c_str(), stdout);
  std::fflush(stdout);
}

// ---- drawing ----

PangoLayout* make_layout(cairo_t* cr, const char* text, int px, bool bold,
                         const char* family = "DejaVu Sans") {
  PangoLayout* layout = pango_cairo_create_layout(cr);
  // Grey-scale antialiasing: no colour fringes for the recogniser to trip over.
  static cairo_font_options_t* options = [] {
    cairo_font_options_t* o = cairo_font_options_create();
    cairo_font_options_set_antialias(o, CAIRO_ANTIALIAS_GRAY);
    // Hinting named outright: a window and a picture file then show the same pixels.
    cairo_font_options_set_hint_style(o, CAIRO_HINT_STYLE_SLIGHT);
    cairo_font_options_set_hint_metrics(o, CAIRO_HINT_METRICS_ON);
    return o;
  }();
  pango_cairo_context_set_font_options(pango_layout_get_context(layout), options);
  pango_layout_context_changed(layout);
  PangoFontDescription* font = pango_font_description_from_string(family);
  pango_font_description_set_absolute_size(font, px * PANGO_SCALE);
  if (bold) pango_font_description_set_weight(font, PANGO_WEIGHT_BOLD);
  pango_layout_set_font_description(layout, font);
  pango_font_description_free(font);
  pango_layout_set_text(layout, text, -1);
  return layout;
}

// Draws `text` with its left edge at x (or its right edge at x when right_aligned); returns the
// height it took.
int draw_text(cairo_t* cr, const std::string& text, double x, double y, int px, bool bold,
              bool right_aligned = false, int wrap_width = -1, const char* family = "DejaVu Sans") {
  PangoLayout* layout = make_layout(cr, text.c_str(), px, bold, family);
  if (wrap_width > 0) {
    pango_layout_set_width(layout, wrap_width * PANGO_SCALE);
    pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
  }
  int w = 0, h = 0;
  pango_layout_get_pixel_size(layout, &w, &h);
  cairo_move_to(cr, right_aligned ? x - w : x, y);
  pango_cairo_show_layout(cr, layout);
  g_object_unref(layout);
  return h;
}

void set_rgb(cairo_t* cr, unsigned rgb) {
  cairo_set_source_rgb(cr, ((rgb >> 16) & 0xff) / 255.0, ((rgb >> 8) & 0xff) / 255.0,
                       (rgb & 0xff) / 255.0);
}

unsigned parse_color(const nlohmann::json& shape) {
  const std::string text = shape.value("color", std::string("#000000"));
  return text.size() == 7 && text[0] == '#'
             ? static_cast<unsigned>(std::stoul(text.substr(1), nullptr, 16))
             : 0;
}

void draw_screen(cairo_t* cr, const nlohmann::json& screen) {
  set_rgb(cr, screen.contains("background") ? parse_color({{"color", screen["background"]}})
                                            : 0xFFFFFF);
  cairo_paint(cr);
  if (!screen.contains("shapes") || !screen["shapes"].is_array()) return;
  for (const auto& shape : screen["shapes"]) {
    if (!shape.is_object()) continue;
    set_rgb(cr, parse_color(shape));
    if (shape.contains("rect") && shape["rect"].is_array() && shape["rect"].size() == 4) {
      const auto& r = shape["rect"];
      cairo_rectangle(cr, r[0].get<double>(), r[1].get<double>(), r[2].get<double>(),
                      r[3].get<double>());
      cairo_fill(cr);
    } else if (shape.contains("text") && shape["text"].is_string()) {
      const std::string family = shape.value("font", std::string("DejaVu Sans"));
      draw_text(cr, shape["text"].get<std::string>(), shape.value("x", 0.0), shape.value("y", 0.0),
                shape.value("px", 13), shape.value("bold", false),
                shape.value("align", std::string()) == "right", -1, family.c_str());
    }
  }
}

constexpr int kQtyX = 24, kDescX = 120, kDescWidth = 640, kPriceRight = 980, kAmountRight = 1180;

gboolean on_main_draw(GtkWidget* widget, cairo_t* cr, gpointer) {
  const int w = gtk_widget_get_allocated_width(widget);
  const int h = gtk_widget_get_allocated_height(widget);
  if (app.sale.screen.is_object()) {
    draw_screen(cr, app.sale.screen);
    return FALSE;
  }
  set_rgb(cr, 0xFFFFFF);
  cairo_paint(cr);

  // Title band.
  set_rgb(cr, 0x1F3A5F);
  cairo_rectangle(cr, 0, 0, w, 48);
  cairo_fill(cr);
  set_rgb(cr, 0xFFFFFF);
  draw_text(cr, "SICAR Punto de Venta", 16, 12, 20, true);

  // Table header.
  set_rgb(cr, 0xD9D9D9);
  cairo_rectangle(cr, 8, 64, w - 16, 32);
  cairo_fill(cr);
  set_rgb(cr, 0x111111);
  draw_text(cr, "Cant.", kQtyX, 70, 16, true);
  draw_text(cr, "Descripción", kDescX, 70, 16, true);
  draw_text(cr, "Precio", kPriceRight, 70, 16, true, true);
  draw_text(cr, "Importe", kAmountRight, 70, 16, true, true);

  // Item rows.
  double y = 104;
  const double footer_top = h - 90;
  for (const Item& item : app.sale.items) {
    if (y > footer_top - 24) break;
    set_rgb(cr, 0x111111);
    draw_text(cr, item.qty, kQtyX, y + 4, 16, false);
    const int name_height = draw_text(cr, item.name, kDescX, y + 4, 16, false, false, kDescWidth);
    draw_text(cr, item.price, kPriceRight, y + 4, 16, false, true);
    draw_text(cr, item.amount, kAmountRight, y + 4, 16, false, true);
    y += std::max(30, name_height + 10);
    set_rgb(cr, 0xE0E0E0);
    cairo_rectangle(cr, 8, y - 2, w - 16, 1);
    cairo_fill(cr);
  }

  // Footer.
  set_rgb(cr, 0x111111);
  cairo_rectangle(cr, 8, footer_top, w - 16, 2);
  cairo_fill(cr);
  const long articles = app.sale.articles.value_or(static_cast<long>(app.sale.items.size()));
  draw_text(cr, "Artículos: " + std::to_string(articles), kQtyX, footer_top + 26, 20, false);
  draw_text(cr, "TOTAL", 820, footer_top + 20, 30, true);
  draw_text(cr, app.sale.total, kAmountRight, footer_top + 20, 30, true, true);
  return FALSE;  // let the handler that answers commands run after the drawing
}

gboolean on_cover_draw(GtkWidget* widget, cairo_t* cr, gpointer) {
  set_rgb(cr, 0xB03030);
  cairo_paint(cr);
  set_rgb(cr, 0xFFFFFF);
  draw_text(cr, app.sale.cover_title, 24, 24, 20, true);
  (void)widget;
  return FALSE;
}

void show_cover(int x, int y, int w, int h);

// What the command line asked for beyond the window itself, once it is on the screen.
void start_actions() {
  if (app.cover_at_start) {
    const auto& c = *app.cover_at_start;
    show_cover(c[0], c[1], c[2], c[3]);
  }
  if (app.iconify_at_start) gtk_window_iconify(GTK_WINDOW(app.main_window));
}

// Answers the waiting commands once the frame that shows their effect reached the X server.
gboolean flush_replies(gpointer) {
  gdk_display_sync(gdk_display_get_default());
  if (!app.announced && app.main_window != nullptr) {
    app.announced = true;
    GdkWindow* gw = gtk_widget_get_window(app.main_window);
    reply("ready " + std::to_string(gdk_x11_window_get_xid(gw)) + " " + std::to_string(getpid()));
    start_actions();
  }
  for (const auto& r : app.pending_replies) reply(r);
  app.pending_replies.clear();
  return G_SOURCE_REMOVE;
}

gboolean after_draw(GtkWidget*, cairo_t*, gpointer) {
  g_idle_add_full(G_PRIORITY_LOW, flush_replies, nullptr, nullptr);
  return FALSE;
}

void show_cover(int x, int y, int w, int h) {
  if (app.cover_window == nullptr) {
    app.cover_window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_transient_for(GTK_WINDOW(app.cover_window), GTK_WINDOW(app.main_window));
    GtkWidget* area = gtk_drawing_area_new();
    g_signal_connect(area, "draw", G_CALLBACK(on_cover_draw), nullptr);
    g_signal_connect_after(area, "draw", G_CALLBACK(after_draw), nullptr);
    gtk_container_add(GTK_CONTAINER(app.cover_window), area);
    g_signal_connect(app.cover_window, "delete-event", G_CALLBACK(gtk_widget_hide_on_delete),
                     nullptr);
  }
  gtk_window_set_title(GTK_WINDOW(app.cover_window), app.sale.cover_title.c_str());
  gtk_window_set_default_size(GTK_WINDOW(app.cover_window), w, h);
  gtk_window_resize(GTK_WINDOW(app.cover_window), w, h);
  gtk_window_move(GTK_WINDOW(app.cover_window), x, y);
  gtk_widget_show_all(app.cover_window);
  gtk_window_present(GTK_WINDOW(app.cover_window));
  gtk_widget_queue_draw(app.cover_window);
}

void reload_and_redraw() {
  std::string error;
  if (!load_sale(&error)) {
    std::fprintf(stderr, "sicar-simulado: %s\n", error.c_str());
    return;
  }
  gtk_window_set_title(GTK_WINDOW(app.main_window), app.sale.title.c_str());
  gtk_widget_queue_draw(app.main_area);
}

void run_command(const std::string& line) {
  std::istringstream in(line);
  std::string command;
  in >> command;
  if (command == "reload") {
    std::string error;
    if (!load_sale(&error)) {
      reply("error " + error);
      return;
    }
    gtk_window_set_title(GTK_WINDOW(app.main_window), app.sale.title.c_str());
    app.pending_replies.push_back("ok reload");
    gtk_widget_queue_draw(app.main_area);
  } else if (command == "iconify") {
    gtk_window_iconify(GTK_WINDOW(app.main_window));
    gdk_display_sync(gdk_display_get_default());
    reply("ok iconify");
  } else if (command == "deiconify") {
    gtk_window_deiconify(GTK_WINDOW(app.main_window));
    gtk_window_present(GTK_WINDOW(app.main_window));
    gdk_display_sync(gdk_display_get_default());
    reply("ok deiconify");
  } else if (command == "cover") {
    int x = 0, y = 0, w = 0, h = 0;
    if (!(in >> x >> y >> w >> h) || w <= 0 || h <= 0) {
      reply("error cover needs X Y W H");
      return;
    }
    app.pending_replies.push_back("ok cover");
    show_cover(x, y, w, h);
  } else if (command == "uncover") {
    if (app.cover_window != nullptr) gtk_widget_hide(app.cover_window);
    gdk_display_sync(gdk_display_get_default());
    reply("ok uncover");
  } else if (command == "quit") {
    reply("ok quit");
    gtk_main_quit();
  } else if (!command.empty()) {
    reply("error unknown command " + command);
  }
}

gboolean on_stdin(GIOChannel* channel, GIOCondition condition, gpointer) {
  if (condition & (G_IO_HUP | G_IO_ERR)) {
    // The test that started us is gone.
    gtk_main_quit();
    return G_SOURCE_REMOVE;
  }
  char buffer[512];
  const ssize_t n = read(g_io_channel_unix_get_fd(channel), buffer, sizeof buffer);
  if (n <= 0) {
    gtk_main_quit();
    return G_SOURCE_REMOVE;
  }
  app.input.append(buffer, static_cast<std::size_t>(n));
  for (std::size_t end; (end = app.input.find('\n')) != std::string::npos;) {
    const std::string line = app.input.substr(0, end);
    app.input.erase(0, end + 1);
    run_command(line);
  }
  return G_SOURCE_CONTINUE;
}

gboolean on_sigusr1(gpointer) {
  reload_and_redraw();
  return G_SOURCE_CONTINUE;
}

std::optional<std::string> render_path;

// Draws the sale into a picture file instead of a window.
int render_to_file(const std::string& path) {
  int w = app.width, h = app.height;
  if (app.sale.screen.is_object()) {
    w = app.sale.screen.value("width", w);
    h = app.sale.screen.value("height", h);
  }
  if (!app.sale.screen.is_object()) {
    std::fprintf(stderr, "sicar-simulado: --render needs a screen drawing\n");
    return 2;
  }
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, h);
  cairo_t* cr = cairo_create(surface);
  draw_screen(cr, app.sale.screen);
  cairo_destroy(cr);
  const cairo_status_t status = cairo_surface_write_to_png(surface, path.c_str());
  cairo_surface_destroy(surface);
  if (status != CAIRO_STATUS_SUCCESS) {
    std::fprintf(stderr, "sicar-simulado: cannot write %s\n", path.c_str());
    return 1;
  }
  return 0;
}

bool parse_args(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const bool has_value = i + 1 < argc;
    if (arg == "--title" && has_value) {
      app.title_override = argv[++i];
    } else if (arg == "--geometry" && has_value) {
      if (std::sscanf(argv[++i], "%dx%d+%d+%d", &app.width, &app.height, &app.x, &app.y) != 4) {
        return false;
      }
    } else if (arg == "--render" && has_value) {
      render_path = argv[++i];
    } else if (arg == "--iconify") {
      app.iconify_at_start = true;
    } else if (arg == "--cover" && has_value) {
      std::vector<int> c(4);
      if (std::sscanf(argv[++i], "%d,%d,%d,%d", &c[0], &c[1], &c[2], &c[3]) != 4) return false;
      app.cover_at_start = c;
    } else if (app.sale_path.empty() && !arg.starts_with("--")) {
      app.sale_path = arg;
    } else {
      return false;
    }
  }
  return !app.sale_path.empty();
}

}  // namespace

int main(int argc, char** argv) {
  if (!parse_args(argc, argv)) {
    std::fprintf(stderr,
                 "uso: sicar-simulado VENTA.json [--title T] [--geometry WxH+X+Y] [--iconify] "
                 "[--cover X,Y,W,H]\n");
    return 2;
  }
  std::string error;
  if (!load_sale(&error)) {
    std::fprintf(stderr, "sicar-simulado: %s\n", error.c_str());
    return 1;
  }
  if (render_path) return render_to_file(*render_path);
  gtk_init(&argc, &argv);

  app.main_window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(app.main_window), app.sale.title.c_str());
  gtk_window_set_default_size(GTK_WINDOW(app.main_window), app.width, app.height);
  gtk_window_move(GTK_WINDOW(app.main_window), app.x, app.y);
  app.main_area = gtk_drawing_area_new();
  g_signal_connect(app.main_area, "draw", G_CALLBACK(on_main_draw), nullptr);
  g_signal_connect_after(app.main_area, "draw", G_CALLBACK(after_draw), nullptr);
  gtk_container_add(GTK_CONTAINER(app.main_window), app.main_area);
  g_signal_connect(app.main_window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);

  GIOChannel* input = g_io_channel_unix_new(STDIN_FILENO);
  g_io_add_watch(input, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR), on_stdin,
                 nullptr);
  g_unix_signal_add(SIGUSR1, on_sigusr1, nullptr);

  gtk_widget_show_all(app.main_window);
  gtk_main();
  return 0;
}

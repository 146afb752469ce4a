// Linked into every test program (a static library's object would be left out of programs that
// use nothing else from it). Fontconfig keeps its font cache for the life of the process, and
// Tesseract keeps a few objects of its row maker and word-list loader when an engine ends on a
// pool thread; the web view's JavaScript engine keeps its per-thread and per-VM tables until the
// process ends; the leak checker of sanitised builds would report them at exit, and none is this
// program's.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libfontconfig\nleak:libtesseract\nleak:libjavascriptcoregtk\n";
}
extern "C" const char* __lsan_default_options() { return "print_suppressions=0"; }

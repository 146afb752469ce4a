/*
 * Builds the main window around a web view whose context serves the embedded page through a custom
 * scheme handler. The constructor sets up storage, the scheme and its security flags, the command
 * bridge, the settings and the signals, and only then loads the page. serve answers each request
 * from the asset table, and on_decide_policy refuses foreign navigations, new windows and
 * responses the view cannot show. The remaining handlers reload the page after a web process ends
 * and hide the window instead of closing it. The destructor disconnects every handler before
 * releasing the objects they use.
 */
#include "shell/main_window.hpp"

#include <string>

#include "shell/own_origin.hpp"

namespace mercavo {
namespace {

// Answers with a plain-text 404. The body is static data, so the stream needs no free function,
// and both local references are dropped once the request holds the response.
void finish_not_found(WebKitURISchemeRequest* request) {
  static constexpr char kBody[] = "No encontrado";
  GInputStream* body = g_memory_input_stream_new_from_data(kBody, sizeof kBody - 1, nullptr);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(body, sizeof kBody - 1);
  webkit_uri_scheme_response_set_status(response, 404, "Not Found");
  webkit_uri_scheme_response_set_content_type(response, "text/plain");
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(body);
}

// Without a folder nothing is kept on disk. With one, storage and cache go into its data and cache
// subfolders.
WebKitWebsiteDataManager* data_manager(const std::optional<std::filesystem::path>& folder) {
  if (!folder) return webkit_website_data_manager_new_ephemeral();
  const std::string data = (*folder / "data").string();
  const std::string cache = (*folder / "cache").string();
  return webkit_website_data_manager_new("base-data-directory", data.c_str(),
                                         "base-cache-directory", cache.c_str(), nullptr);
}

}  // namespace

MainWindow::MainWindow(GtkApplication* app, MainWindowOptions options)
    : options_(std::move(options)) {
  WebKitWebsiteDataManager* manager = data_manager(options_.web_data_folder);
  context_ = webkit_web_context_new_with_website_data_manager(manager);
  // The local reference is dropped once the context has been created from the manager.
  g_object_unref(manager);
  // One local page: nothing to gain from keeping pages for back and forward.
  webkit_web_context_set_cache_model(context_, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  const std::string scheme(kOwnScheme);
  // Every request for the scheme calls serve with this object as its data, and no destroy function
  // is given.
  webkit_web_context_register_uri_scheme(context_, scheme.c_str(), &MainWindow::serve, this,
                                         nullptr);
  // Secure: the page's clipboard and module scripts need a secure context. Never "local": that
  // breaks the page's crossorigin module script and style sheet.
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context_);
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());

  content_ = webkit_user_content_manager_new();
  bridge_ = std::make_unique<CommandBridge>(content_, options_.key, options_.sink);

  WebKitSettings* settings = webkit_settings_new();
  webkit_settings_set_enable_developer_extras(settings, kDeveloperExtras);
  // Drawn without the compositor: a fraction of the web process's memory, and it draws
  // correctly on any X server.
  webkit_settings_set_hardware_acceleration_policy(settings,
                                                   WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_,
                                       "user-content-manager", content_, "settings", settings,
                                       nullptr));
  g_object_unref(settings);
  g_signal_connect(view_, "decide-policy", G_CALLBACK(&MainWindow::on_decide_policy), this);
  g_signal_connect(view_, "create", G_CALLBACK(&MainWindow::on_create), this);
  g_signal_connect(view_, "web-process-terminated", G_CALLBACK(&MainWindow::on_web_process_ended),
                   this);

  GtkWidget* window =
      app != nullptr ? gtk_application_window_new(app) : gtk_window_new(GTK_WINDOW_TOPLEVEL);
  // Sinking the floating reference gives this object its own reference, which the destructor's
  // destroy-then-unref pair balances.
  window_ = GTK_WINDOW(g_object_ref_sink(window));
  const std::string title(options_.settings.title);
  gtk_window_set_title(window_, title.c_str());
  gtk_window_set_default_size(window_, options_.settings.width, options_.settings.height);
  GdkGeometry limits{};
  limits.min_width = options_.settings.min_width;
  limits.min_height = options_.settings.min_height;
  // Only the minimum size is a hint; the default size above is just the starting size.
  gtk_window_set_geometry_hints(window_, nullptr, &limits, GDK_HINT_MIN_SIZE);
  if (options_.settings.centred) gtk_window_set_position(window_, GTK_WIN_POS_CENTER);
  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
  gtk_widget_show(GTK_WIDGET(view_));
  g_signal_connect(window_, "delete-event", G_CALLBACK(&MainWindow::on_delete), this);

  const std::string page(kOwnPageUri);
  // Loading starts now, while the window stays hidden until show is called.
  webkit_web_view_load_uri(view_, page.c_str());
}

MainWindow::~MainWindow() {
  // Handlers are disconnected first so that no callback reaches this object while the widgets are
  // torn down.
  g_signal_handlers_disconnect_by_data(view_, this);
  g_signal_handlers_disconnect_by_data(window_, this);
  gtk_widget_destroy(GTK_WIDGET(window_));
  g_object_unref(window_);
  // The bridge is reset before the content manager it was built on is released.
  bridge_.reset();
  g_object_unref(content_);
  g_object_unref(context_);
}

void MainWindow::show() {
  gtk_widget_show(GTK_WIDGET(window_));
  gtk_window_deiconify(window_);
  gtk_window_present(window_);
}

void MainWindow::hide() {
  gtk_widget_hide(GTK_WIDGET(window_));
}

void MainWindow::serve(WebKitURISchemeRequest* request, gpointer self) {
  const auto& window = *static_cast<MainWindow*>(self);
  // Any other origin, including another host, a port or a user part, gets a permission error
  // instead of a 404.
  if (!is_own_origin_uri(webkit_uri_scheme_request_get_uri(request))) {
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_PERMISSION_DENIED,
                                        "Solo se sirve la página de Mercavo Connector.");
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  // The path, not the address: the address keeps any query.
  const char* path = webkit_uri_scheme_request_get_path(request);
  // A null path becomes an empty view, which find_asset treats as index.html.
  const EmbeddedAsset* asset =
      find_asset(*window.options_.assets, path != nullptr ? path : std::string_view());
  // A missing asset and a damaged one both end in the same 404.
  auto content = asset != nullptr ? decompress_asset(*asset) : std::unexpected(std::string());
  if (!content) {
    finish_not_found(request);
    return;
  }
  // g_bytes_new copies the content, so the local string can be freed when this returns.
  GBytes* bytes = g_bytes_new(content->data(), content->size());
  GInputStream* body = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(body, static_cast<gint64>(content->size()));
  const std::string type(asset->content_type);
  webkit_uri_scheme_response_set_content_type(response, type.c_str());
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(body);
  g_bytes_unref(bytes);
}

// Returning TRUE means the decision was taken here; FALSE leaves it to WebKit's default handling.
gboolean MainWindow::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                      WebKitPolicyDecisionType type, gpointer) {
  switch (type) {
    case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
      WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
          WEBKIT_NAVIGATION_POLICY_DECISION(decision));
      const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
      // A navigation with no address is ignored as well.
      if (uri != nullptr && is_own_origin_uri(uri)) {
        webkit_policy_decision_use(decision);
      } else {
        webkit_policy_decision_ignore(decision);
      }
      return TRUE;
    }
    case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION:
      webkit_policy_decision_ignore(decision);
      return TRUE;
    case WEBKIT_POLICY_DECISION_TYPE_RESPONSE:
      // What the view cannot show would become a download.
      if (!webkit_response_policy_decision_is_mime_type_supported(
              WEBKIT_RESPONSE_POLICY_DECISION(decision))) {
        webkit_policy_decision_ignore(decision);
        return TRUE;
      }
      // A supported response is left to WebKit's default handling.
      return FALSE;
  }
  return FALSE;
}

GtkWidget* MainWindow::on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) {
  // Returning null means no new view is ever created for window.open or links to other windows.
  return nullptr;
}

void MainWindow::on_web_process_ended(WebKitWebView* view, WebKitWebProcessTerminationReason,
                                      gpointer) {
  // The program runs for weeks in the tray: a page that crashed must not stay blank.
  const std::string page(kOwnPageUri);
  // The fixed page address is loaded, not whatever address was showing before.
  webkit_web_view_load_uri(view, page.c_str());
}

gboolean MainWindow::on_delete(GtkWidget*, GdkEvent*, gpointer self) {
  static_cast<MainWindow*>(self)->hide();
  // Returning TRUE stops the delete event, so the window is only hidden and the object stays
  // alive.
  return TRUE;
}

}  // namespace mercavo

// The WebKitGTK view that serves the page from the program's own scheme, hands the page's messages
// and loads to the window's callbacks and asks them before each navigation.

#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "gtk_main_window.hpp"
#include "tamsel/desktop/assets/page_request.hpp"
#include "tamsel/desktop/gtk/gtk_layer.hpp"
#include "tamsel/desktop/window/failure_reports.hpp"

namespace tamsel::desktop::gtk {

namespace {

// WebKitGTK serves a custom scheme under "<scheme>://localhost/"; the window's callers know the
// page by the address the other platforms give it, "http://<scheme>.localhost/".
constexpr std::string_view k_scheme_page = "tamsel://localhost/";
// The same name stands in the bridge script (messageHandlers.ipc) and in the signal detail
// "script-message-received::ipc"; messages arrive only while they agree. It is passed on through
// data(), which works because a literal ends in a null byte.
constexpr std::string_view k_message_handler = "ipc";

// The page speaks through window.ipc.postMessage, as on the other platforms.
constexpr const char* k_ipc_bridge =
    "window.ipc = Object.freeze({ postMessage: (message) => "
    "window.webkit.messageHandlers.ipc.postMessage(String(message)) });";

std::string to_scheme_url(std::string_view url) {
    if (url.starts_with(k_page_url)) return std::string(k_scheme_page) + std::string(url.substr(k_page_url.size()));
    return std::string(url);
}

// The inverse of to_scheme_url, applied to each address before a window callback sees it, so that
// the callbacks compare against one form only.
std::string from_scheme_url(std::string_view url) {
    if (url.starts_with(k_scheme_page))
        return std::string(k_page_url) + std::string(url.substr(k_scheme_page.size()));
    return std::string(url);
}

// "scheme://host[:port]" of an absolute URL; the whole text when it has no authority.
std::string origin_of(std::string_view url) {
    const std::size_t scheme = url.find("://");
    if (scheme == std::string_view::npos) return std::string(url);
    const std::size_t path = url.find_first_of("/?#", scheme + 3);
    return std::string(url.substr(0, path));
}

// Takes ownership of the error and frees it, so the caller must not touch it afterwards. A null
// error or a null message gives the fallback.
std::string error_text(GError* error, std::string_view fallback) {
    std::string text = error != nullptr && error->message != nullptr ? error->message : std::string(fallback);
    if (error != nullptr) g_error_free(error);
    return text;
}

}  // namespace

// These functions report the library loaded at run time, which can differ from the headers the
// program was built with.
std::string web_view_version() {
    return "WebKitGTK " + std::to_string(webkit_get_major_version()) + "." +
           std::to_string(webkit_get_minor_version()) + "." + std::to_string(webkit_get_micro_version());
}

// What the web view's callbacks reach; shared with the web context, which may outlive the view.
struct ViewCallbacks {
    // Filled by create_web_view and emptied when the view is destroyed. The callbacks therefore
    // test each function before calling it.
    WebViewAttributes attributes;
    WebKitWebView* view = nullptr;  // null once the view is gone
};

class GtkPageView final : public WebView {
public:
    // Takes over the reference to the view that create_web_view obtained with g_object_ref_sink;
    // the destructor gives it back.
    GtkPageView(std::shared_ptr<GtkToolkit::State> toolkit, std::shared_ptr<ViewCallbacks> callbacks,
                WebKitWebView* view)
        : m_toolkit(std::move(toolkit)),
          m_callbacks(std::move(callbacks)),
          m_view(view),
          m_cancel(g_cancellable_new()) {
        m_toolkit->view = this;
    }
    ~GtkPageView() override {
        if (m_toolkit->view == this) m_toolkit->view = nullptr;
        // Pending scripts and snapshots now end with a cancellation error. Their callbacks are
        // static and use only the source object and the held function, so they may still run when
        // this object is gone.
        g_cancellable_cancel(m_cancel);
        g_object_unref(m_cancel);
        // The callbacks hold the loop's proxies; a closed web view calls nothing any more.
        m_callbacks->view = nullptr;
        // Dropping the functions also releases whatever they captured. The web context may still
        // ask for a page later; serve_scheme then finds no serve function and answers with an
        // error.
        m_callbacks->attributes = WebViewAttributes{};
        // The signals carry the raw ViewCallbacks address, which keeps nothing alive, so they have
        // to be disconnected before m_callbacks is released. The content manager is reached
        // through the view and must be dealt with before the view's reference goes.
        g_signal_handlers_disconnect_by_data(m_view, m_callbacks.get());
        WebKitUserContentManager* content = webkit_web_view_get_user_content_manager(m_view);
        g_signal_handlers_disconnect_by_data(content, m_callbacks.get());
        // The view goes with its window, whose child it is.
        g_object_unref(m_view);
    }
    GtkPageView(const GtkPageView&) = delete;
    GtkPageView& operator=(const GtkPageView&) = delete;

    // The script runs in the page after this returns; an error it raises there is reported then.
    Result<void, std::string> evaluate_script(const std::string& script) override {
        // The two nulls select the page's own script world and give the script no source name. The
        // success returned below says only that the script was handed over.
        webkit_web_view_evaluate_javascript(m_view, script.c_str(), static_cast<gssize>(script.size()), nullptr,
                                            nullptr, m_cancel, on_script_done, nullptr);
        return {};
    }

    bool evaluate_for_text(const std::string& script, std::function<void(Result<std::string, std::string>)> done) {
        // The C callback can carry just one pointer, so the function moves to the heap;
        // on_text_done takes it back and frees it after calling it once, with the text or with an
        // error.
        auto* held = new std::function<void(Result<std::string, std::string>)>(std::move(done));
        webkit_web_view_evaluate_javascript(m_view, script.c_str(), static_cast<gssize>(script.size()), nullptr,
                                            nullptr, m_cancel, on_text_done, held);
        return true;
    }

    bool snapshot(std::function<void(Result<Snapshot, std::string>)> done) {
        auto* held = new std::function<void(Result<Snapshot, std::string>)>(std::move(done));
        // Captures just the part of the page that is visible in the view, not the whole document.
        // The held function is freed by on_snapshot_done.
        webkit_web_view_get_snapshot(m_view, WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, m_cancel,
                                     on_snapshot_done, held);
        return true;
    }

private:
    static void on_script_done(GObject* source, GAsyncResult* result, gpointer) {
        GError* error = nullptr;
        JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &error);
        if (value != nullptr) g_object_unref(value);
        if (error == nullptr) return;
        // Closing the view cancels its pending scripts, which is no failure of the script and is
        // not reported.
        if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) {
            g_error_free(error);
            return;
        }
        (void)report_script_failure(fail(error_text(error, "the script failed")));
    }

    static void on_text_done(GObject* source, GAsyncResult* result, gpointer data) {
        // Owning the function from the first line frees it on the error path as well as on
        // success.
        std::unique_ptr<std::function<void(Result<std::string, std::string>)>> done(
            static_cast<std::function<void(Result<std::string, std::string>)>*>(data));
        GError* error = nullptr;
        JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &error);
        if (value == nullptr) {
            (*done)(fail(error_text(error, "the script failed")));
            return;
        }
        // The value is converted as JavaScript's String() would do it: the number 42 arrives as
        // "42", and null as the text "null".
        char* text = jsc_value_to_string(value);
        std::string answer = text != nullptr ? text : "";
        g_free(text);
        g_object_unref(value);
        (*done)(std::move(answer));
    }

    static void on_snapshot_done(GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<std::function<void(Result<Snapshot, std::string>)>> done(
            static_cast<std::function<void(Result<Snapshot, std::string>)>*>(data));
        GError* error = nullptr;
        cairo_surface_t* surface = webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(source), result, &error);
        if (surface == nullptr) {
            (*done)(fail(error_text(error, "no snapshot")));
            return;
        }
        cairo_surface_t* image = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1);
        int width = 0;
        int height = 0;
        // An image surface's pixels can be read directly. The extra reference lets the end of the
        // function release image and surface separately in either branch.
        if (cairo_surface_get_type(surface) == CAIRO_SURFACE_TYPE_IMAGE) {
            cairo_surface_destroy(image);
            image = cairo_surface_reference(surface);
        } else {
            // Other surface types have no pixels to read, so they are painted into an image first.
            // The clip extents give the size, and the offset moves their corner to the origin:
            // extents from (10, 20) to (110, 70) make a 100 by 50 image.
            double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
            cairo_t* probe = cairo_create(surface);
            cairo_clip_extents(probe, &x1, &y1, &x2, &y2);
            cairo_destroy(probe);
            cairo_surface_destroy(image);
            image = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, static_cast<int>(x2 - x1),
                                               static_cast<int>(y2 - y1));
            cairo_t* copy = cairo_create(image);
            cairo_set_source_surface(copy, surface, -x1, -y1);
            cairo_paint(copy);
            cairo_destroy(copy);
        }
        // Cairo requires a flush before the pixel memory is read, since drawing may still be
        // pending.
        cairo_surface_flush(image);
        width = cairo_image_surface_get_width(image);
        height = cairo_image_surface_get_height(image);
        // A row in memory can be longer than width * 4 bytes, so source rows are found by the
        // stride, while the rows in rgba follow each other without gaps.
        const int stride = cairo_image_surface_get_stride(image);
        const unsigned char* data_bytes = cairo_image_surface_get_data(image);
        Snapshot shot{static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height), {}};
        shot.rgba.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4);
        for (int row = 0; row < height; ++row) {
            for (int col = 0; col < width; ++col) {
                // Cairo keeps native-endian, premultiplied ARGB words.
                std::uint32_t word = 0;
                std::memcpy(&word, data_bytes + static_cast<std::ptrdiff_t>(row) * stride + col * 4, 4);
                const std::uint32_t alpha = word >> 24;
                // Undoes the premultiplication, rounding down: with alpha 128 a stored 64 becomes
                // 64 * 255 / 128 = 127. Alpha 0 gives 0 instead of dividing by zero, and the cap
                // keeps a channel larger than its alpha within a byte.
                auto channel = [&](int shift) {
                    const std::uint32_t value = (word >> shift) & 0xFF;
                    return static_cast<std::uint8_t>(alpha == 0 ? 0 : std::min<std::uint32_t>(255, value * 255 / alpha));
                };
                std::uint8_t* out = shot.rgba.data() + (static_cast<std::size_t>(row) * width + col) * 4;
                // From the top byte down the word holds alpha, red, green and blue; the output
                // order is red, green, blue, alpha. The word 0x80402000 becomes 127, 63, 0, 128.
                out[0] = channel(16);
                out[1] = channel(8);
                out[2] = channel(0);
                out[3] = static_cast<std::uint8_t>(alpha);
            }
        }
        cairo_surface_destroy(image);
        cairo_surface_destroy(surface);
        (*done)(std::move(shot));
    }

    std::shared_ptr<GtkToolkit::State> m_toolkit;
    std::shared_ptr<ViewCallbacks> m_callbacks;
    WebKitWebView* m_view;
    // Shared by all asynchronous calls of this view, so one cancel in the destructor ends them
    // together.
    GCancellable* m_cancel;
};

namespace {

// Answers one request for the custom scheme. The data is a heap-allocated shared_ptr that belongs
// to the web context, so the callbacks are still there when a request comes after the view is
// gone.
void serve_scheme(WebKitURISchemeRequest* request, gpointer data) {
    const auto& callbacks = *static_cast<std::shared_ptr<ViewCallbacks>*>(data);
    if (!callbacks->attributes.serve) {
        GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_CLOSED, "the window is closed");
        webkit_uri_scheme_request_finish_error(request, error);
        g_error_free(error);
        return;
    }
    const PageResponse answer =
        callbacks->attributes.serve(PageRequest{from_scheme_url(webkit_uri_scheme_request_get_uri(request))});
    const std::string_view body = answer.body.view();
    // Static assets are lent as they are; built ones are copied into the stream.
    GInputStream* stream = nullptr;
    // The stream is read after this function returns. Lent bytes get no free function and must
    // outlive the stream; a built body dies with answer, which is why the other branch copies it.
    if (std::holds_alternative<std::string_view>(answer.body.bytes)) {
        stream = g_memory_input_stream_new_from_data(body.data(), static_cast<gssize>(body.size()), nullptr);
    } else {
        GBytes* bytes = g_bytes_new(body.data(), body.size());
        stream = g_memory_input_stream_new_from_bytes(bytes);
        g_bytes_unref(bytes);
    }
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(body.size()));
    webkit_uri_scheme_response_set_status(response, static_cast<guint>(answer.status), nullptr);
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    // Appending, not replacing, keeps repeated headers. The copies into std::string supply the
    // terminating null that a string_view does not promise.
    for (const PageHeader& header : answer.headers) {
        const std::string name(header.name.text());
        const std::string value(header.value);
        soup_message_headers_append(headers, name.c_str(), value.c_str());
    }
    if (const auto type = answer.header("Content-Type")) {
        const std::string text(*type);
        webkit_uri_scheme_response_set_content_type(response, text.c_str());
    }
    // The response takes ownership of the headers, so they are not freed here, unlike the response
    // and the stream.
    webkit_uri_scheme_response_set_http_headers(response, headers);
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
}

// Runs when the web context lets go of the scheme's handler, and gives up the context's share of
// the callbacks.
void forget_callbacks(gpointer data) { delete static_cast<std::shared_ptr<ViewCallbacks>*>(data); }

void on_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
    auto* callbacks = static_cast<ViewCallbacks*>(data);
    if (callbacks->view == nullptr || !callbacks->attributes.on_message) return;
    JSCValue* value = webkit_javascript_result_get_js_value(result);
    char* text = jsc_value_to_string(value);
    const std::string body = text != nullptr ? text : "";
    g_free(text);
    // The origin comes from the address the view shows when the message is delivered. With no
    // address yet, it is the empty text.
    const char* uri = webkit_web_view_get_uri(callbacks->view);
    callbacks->attributes.on_message(origin_of(from_scheme_url(uri != nullptr ? uri : "")), body);
}

void on_load(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
    auto* callbacks = static_cast<ViewCallbacks*>(data);
    if (!callbacks->attributes.on_page_load) return;
    const char* uri = webkit_web_view_get_uri(view);
    const std::string url = from_scheme_url(uri != nullptr ? uri : "");
    // Redirects and commits in between are not passed on.
    if (event == WEBKIT_LOAD_STARTED) callbacks->attributes.on_page_load(PageLoad::Started, url);
    if (event == WEBKIT_LOAD_FINISHED) callbacks->attributes.on_page_load(PageLoad::Finished, url);
}

gboolean on_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer data) {
    auto* callbacks = static_cast<ViewCallbacks*>(data);
    // Only navigation and new-window decisions can be cast to a navigation decision below, so
    // response decisions leave first; FALSE hands them to WebKit's default handling.
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    WebKitURIRequest* request = webkit_navigation_action_get_request(action);
    const char* uri = webkit_uri_request_get_uri(request);
    const std::string url = from_scheme_url(uri != nullptr ? uri : "");
    const auto& allow = type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION ? callbacks->attributes.allow_new_window
                                                                              : callbacks->attributes.allow_navigation;
    // A missing function refuses the address, just as one that returns false does.
    if (allow && allow(url))
        webkit_policy_decision_use(decision);
    else
        webkit_policy_decision_ignore(decision);
    // TRUE tells WebKit that the decision has been made here, so its default handler does not
    // decide again.
    return TRUE;
}

// The script runs before the page's own scripts and in the top frame alone. The two nulls set no
// allow or block list, so it is not limited to certain addresses. The manager keeps its own
// reference.
void add_user_script(WebKitUserContentManager* content, const char* source) {
    WebKitUserScript* script =
        webkit_user_script_new(source, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START,
                               nullptr, nullptr);
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);
}

}  // namespace

Result<std::unique_ptr<WebView>, std::string> GtkToolkit::create_web_view(Window& window,
                                                                          WebViewAttributes attributes) {
    auto* main = dynamic_cast<GtkMainWindow*>(&window);
    if (main == nullptr) return fail(std::string("the window is not a GTK window"));
    auto callbacks = std::make_shared<ViewCallbacks>();
    // These are copied out first, because the attributes are moved into the callbacks just below.
    const std::string scheme = attributes.scheme;
    const std::string url = to_scheme_url(attributes.url);
    const std::vector<std::string> scripts = attributes.init_scripts;
    callbacks->attributes = std::move(attributes);

    // Nothing of the page is kept between runs: no cache, no storage, no cookies on disk.
    WebKitWebsiteDataManager* data = webkit_website_data_manager_new_ephemeral();
    WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(data);
    g_object_unref(data);
    webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
    // The context gets its own shared_ptr on the heap, separate from the view's, and
    // forget_callbacks deletes it.
    webkit_web_context_register_uri_scheme(context, scheme.c_str(), serve_scheme,
                                           new std::shared_ptr<ViewCallbacks>(callbacks), forget_callbacks);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    // Secure makes WebKit treat the page like one from https, for features that need a secure
    // context; the next call lets the scheme take part in CORS requests.
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());

    WebKitUserContentManager* content = webkit_user_content_manager_new();
    // Connected before the handler is registered, so that no message can arrive without a
    // receiver.
    g_signal_connect(content, "script-message-received::ipc", G_CALLBACK(on_message), callbacks.get());
    if (webkit_user_content_manager_register_script_message_handler(content, k_message_handler.data()) == FALSE) {
        g_object_unref(content);
        g_object_unref(context);
        return fail(std::string("the web view's message channel could not be registered"));
    }
    // Scripts run in the order they are added, so the init scripts can already use window.ipc.
    add_user_script(content, k_ipc_bridge);
    for (const std::string& source : scripts) add_user_script(content, source.c_str());

    // The context and the content manager can only be given at construction. The view then holds
    // its own references, and the local ones are released.
    auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager",
                                              content, nullptr));
    g_object_unref(content);
    g_object_unref(context);
    if (view == nullptr) return fail(std::string("WebKitGTK could not make a web view"));
    // A new widget starts with a floating reference. Sinking it here makes it ours, so the view
    // stays valid for ~GtkPageView even if the window, which adds its own reference, is destroyed
    // first.
    g_object_ref_sink(view);
    callbacks->view = view;
    WebKitSettings* settings = webkit_web_view_get_settings(view);
    webkit_settings_set_enable_developer_extras(settings, FALSE);
    webkit_settings_set_enable_write_console_messages_to_stdout(settings, FALSE);
    // The page is a few cards of text: drawn on the processor, it needs no GL driver (whose shader
    // cache would otherwise land in the home's .cache).
    webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    g_signal_connect(view, "load-changed", G_CALLBACK(on_load), callbacks.get());
    g_signal_connect(view, "decide-policy", G_CALLBACK(on_policy), callbacks.get());

    gtk_container_add(GTK_CONTAINER(main->gtk_window()), GTK_WIDGET(view));
    gtk_widget_show_all(GTK_WIDGET(main->gtk_window()));
    // Loading comes last: the scheme, the scripts and the signal handlers must be in place for the
    // first navigation to be decided, served and reported.
    webkit_web_view_load_uri(view, url.c_str());
    return std::unique_ptr<WebView>(std::make_unique<GtkPageView>(m_state, std::move(callbacks), view));
}

// Reaches the view made last, while it is open. False means that there is none and done will not
// be called; true means that the answer follows later through the main loop.
bool GtkToolkit::evaluate_for_text(const std::string& script,
                                   std::function<void(Result<std::string, std::string>)> done) {
    if (m_state->view == nullptr) return false;
    return m_state->view->evaluate_for_text(script, std::move(done));
}

bool GtkToolkit::snapshot(std::function<void(Result<Snapshot, std::string>)> done) {
    // As with evaluate_for_text, done is dropped uncalled when no view is open.
    if (m_state->view == nullptr) return false;
    return m_state->view->snapshot(std::move(done));
}

}  // namespace tamsel::desktop::gtk

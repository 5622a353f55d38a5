#pragma once

#include <QString>
#include <QUrl>
#include <functional>

class QWidget;

// The embedded web view lives in a module of its own (libmorvane_webview.so beside the program). The web
// engine it links is large and starts a graphics context as soon as it is loaded, so the program loads
// the module only when a page that needs a browser is shown, and never before. Both sides include this
// header; it holds no Qt meta-object, so nothing of the program has to be exported to the module.

// What the page may do, decided by the program.
struct WebSurfaceOptions
{
    // The one object the page sees, as `window.<bridgeName>` once the channel is up; it has one method,
    // callHandler(name, value).
    QString bridgeName;
    // Calls of this handler with a string of 1 to maxValueLength characters are delivered; every other
    // call is dropped.
    QString handlerName;
    int maxValueLength = 0;
    // Whether the view may go to `url` (see the captcha's navigation rule). Empty: everything is allowed.
    std::function<bool(const QUrl &url, bool isMainFrame, bool initialLoadDone, const QUrl &pageUrl)>
        navigationAllowed;
    // A delivered call.
    std::function<void(const QString &name, const QString &value)> handlerCalled;
};

// One web view with an off-the-record profile: nothing (cookies, cache, storage) outlives it.
class WebSurface
{
  public:
    virtual ~WebSurface() = default;
    // The view; owned by the parent given at creation, and it owns this object.
    virtual QWidget *widget() = 0;
    // Loads the page text under `baseUrl`.
    virtual void loadPage(const QString &html, const QUrl &baseUrl) = 0;
    // Stops delivering handler calls.
    virtual void closeBridge() = 0;
};

// The module's one entry point (C linkage, so it resolves by this name).
inline constexpr char webSurfaceEntry[] = "morvaneCreateWebSurface";
using CreateWebSurface = WebSurface *(*)(const WebSurfaceOptions &options, QWidget *parent);

// The module's file name.
inline constexpr char webSurfaceModule[] = "morvane_webview";

// Loads the module on first use (from the program's directory) and makes a surface; nullptr when the
// module is missing or does not load. The first failure is logged once and sticks for the run.
WebSurface *createWebSurface(const WebSurfaceOptions &options, QWidget *parent);

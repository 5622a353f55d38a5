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
    // A script expression run in the main frame once the page has loaded: the page counts as loaded only
    // where it is true (a page whose own scripts come from elsewhere can load without them). Empty: the
    // load's own outcome counts.
    QString loadedCheck;
    // The main frame finished loading; `ok` false when it failed or the check above did not hold.
    std::function<void(bool ok)> loadFinished;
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

// The window draws a web view above every other widget, dialogs and menus included: while a route lies
// over `frame`, the views inside it (its children) step aside, and a picture of what they showed stands
// in their place until the route has left. Every surface made above is kept so.
void keepViewsUnderRoutes(QWidget *frame);

// ---- The customer-service chats ----

// A chat page locked to the origin of its first address. Main-frame navigations and new windows to
// another http or https origin go to `openExternally` (the desktop's browser) and other schemes are
// refused; sub-frames may load http(s) only. `documentScript` runs at the creation of every main-frame
// document whose origin is the chat's (never in sub-frames). Off the record: cookies and storage live
// as long as the view. Plain-HTTP content inside an HTTPS page is not loaded.
struct ChatSurfaceOptions
{
    QUrl url;
    QString userAgent;
    QString documentScript;
    // Serve the "crisp" scheme's fixed in-memory resources.
    bool crispScheme = false;
    std::function<void(const QUrl &url)> openExternally;
    // The main frame finished loading (`ok` false: it failed).
    std::function<void(bool ok)> loadFinished;
    // A file input asked for files: the paths the user picked (none when cancelled).
    std::function<QStringList(bool multiple, const QStringList &acceptedTypes)> chooseFiles;
};

class ChatSurface
{
  public:
    virtual ~ChatSurface() = default;
    // Owned by the parent given at creation; it owns this object.
    virtual QWidget *widget() = 0;
    virtual void reload() = 0;
    // Runs `script` in the page's main frame when it is on the chat's origin; `done` gets the result as
    // JSON text (empty when there is none). Never called after the surface is gone.
    virtual void evaluate(const QString &script, std::function<void(const QString &json)> done) = 0;
};

inline constexpr char chatSurfaceEntry[] = "morvaneCreateChatSurface";
using CreateChatSurface = ChatSurface *(*)(const ChatSurfaceOptions &options, QWidget *parent);

// As createWebSurface, for a chat.
ChatSurface *createChatSurface(const ChatSurfaceOptions &options, QWidget *parent);

// ---- The in-app payment page ----

// A payment page locked to the origin of its address, like a chat: other http or https origins go to
// `openExternally`, other schemes are refused. Off the record, with no script bridge, no access to local
// files and no plain-HTTP content inside an HTTPS page.
struct PaymentSurfaceOptions
{
    QUrl url;
    std::function<void(const QUrl &url)> openExternally;
    // Loading progress of the main frame, 0 to 100.
    std::function<void(int percent)> loadProgress;
    std::function<void(bool ok)> loadFinished;
};

class PaymentSurface
{
  public:
    virtual ~PaymentSurface() = default;
    // Owned by the parent given at creation; it owns this object.
    virtual QWidget *widget() = 0;
    // Goes one step back in the view's own history; false when it has none.
    virtual bool goBack() = 0;
    virtual QUrl currentUrl() const = 0;
};

inline constexpr char paymentSurfaceEntry[] = "morvaneCreatePaymentSurface";
using CreatePaymentSurface = PaymentSurface *(*)(const PaymentSurfaceOptions &options, QWidget *parent);

// As createWebSurface, for a payment page.
PaymentSurface *createPaymentSurface(const PaymentSurfaceOptions &options, QWidget *parent);

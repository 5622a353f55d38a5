#include "pages/web/web_surface.h"

#include "common/common_print.h"
#include "widgets/modal_route.h"

#include <QAccessible>
#include <QCoreApplication>
#include <QDir>
#include <QLibrary>
#include <QOpenGLContext>
#include <QPainter>
#include <QPixmap>
#include <QWidget>
#include <unistd.h>

// QtGui's setter of the context every later OpenGL context shares with. QtGui exports it; it has no
// public header. The web engine needs that context to exist before it is loaded: linked into the
// program, the engine would create it itself while the application starts, at the cost of a graphics
// context (and the driver behind it) in every run.
Q_GUI_EXPORT void qt_gl_set_global_share_context(QOpenGLContext *context);

namespace {

bool prepareSharedContext()
{
    if (QOpenGLContext::globalShareContext())
        return true;
    auto *context = new QOpenGLContext(QCoreApplication::instance());
    if (!context->create()) {
        delete context;
        return false;
    }
    qt_gl_set_global_share_context(context);
    return true;
}

// Run by root, the web engine refuses to start with its sandbox on and ends the whole program, the
// proxy with it. Its renderers then run without the sandbox, as the engine asks of root; for anyone
// else nothing changes.
void allowEngineAsRoot()
{
    static const bool once = [] {
        if (::geteuid() == 0 && !qEnvironmentVariableIsSet("QTWEBENGINE_DISABLE_SANDBOX")) {
            qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
            commonPrint().log(QStringLiteral("web view runs without its sandbox: the program runs as root"),
                              LogLevel::warning);
        }
        return true;
    }();
    Q_UNUSED(once);
}

// The engine reads its pages out to assistive technology only when asked to as it starts (on Linux it
// builds no accessibility tree of them unless told to), so a screen reader would find an empty document:
// with assistive technology listening as the engine loads, it is asked to. Nobody listening, it builds
// none, at no cost.
void readPagesToAssistiveTechnology()
{
    static const bool once = [] {
        if (!QAccessible::isActive())
            return false;
        qputenv("QTWEBENGINE_ENABLE_LINUX_ACCESSIBILITY", "1");
        const QByteArray flag("--force-renderer-accessibility");
        QByteArray flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
        if (!flags.split(' ').contains(flag))
            qputenv("QTWEBENGINE_CHROMIUM_FLAGS", (flags + ' ' + flag).trimmed());
        return true;
    }();
    Q_UNUSED(once);
}

QFunctionPointer loadSymbol(const char *name)
{
    static const bool contextReady = [] {
        const bool ready = prepareSharedContext();
        if (!ready)
            commonPrint().log(QStringLiteral("web view not available: no OpenGL context"), LogLevel::warning);
        return ready;
    }();
    if (!contextReady)
        return nullptr;
    allowEngineAsRoot();
    readPagesToAssistiveTechnology();
    QLibrary library(QDir(QCoreApplication::applicationDirPath()).filePath(QString::fromLatin1(webSurfaceModule)));
    // The module stays loaded for the rest of the run: its views may outlive any one page.
    library.setLoadHints(QLibrary::PreventUnloadHint);
    const QFunctionPointer found = library.resolve(name);
    if (!found)
        commonPrint().log(QStringLiteral("web view module not available: ") + library.errorString(), LogLevel::warning);
    return found;
}

CreateWebSurface loadEntry()
{
    static const auto entry = reinterpret_cast<CreateWebSurface>(loadSymbol(webSurfaceEntry));
    return entry;
}

CreateChatSurface loadChatEntry()
{
    static const auto entry = reinterpret_cast<CreateChatSurface>(loadSymbol(chatSurfaceEntry));
    return entry;
}

CreatePaymentSurface loadPaymentEntry()
{
    static const auto entry = reinterpret_cast<CreatePaymentSurface>(loadSymbol(paymentSurfaceEntry));
    return entry;
}

// The last picture of a surface's view, shown in its place while the view steps aside: the page under a
// route keeps what it showed (and so does the blurred copy of it that a route lays under a dialog)
// instead of going blank.
class CoverStill : public QWidget
{
  public:
    explicit CoverStill(QWidget *frame) : QWidget(frame)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        hide();
        frame->installEventFilter(this);
    }

    // Taken while the view still shows.
    void take()
    {
        picture_ = parentWidget()->grab();
        setGeometry(parentWidget()->rect());
    }

  protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.drawPixmap(0, 0, picture_);
    }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == parentWidget() && event->type() == QEvent::Resize)
            setGeometry(parentWidget()->rect());
        return QWidget::eventFilter(watched, event);
    }

  private:
    QPixmap picture_;
};

template <typename Surface> Surface *keptUnderRoutes(Surface *surface)
{
    if (surface)
        keepViewsUnderRoutes(surface->widget());
    return surface;
}

} // namespace

void keepViewsUnderRoutes(QWidget *frame)
{
    auto *still = new CoverStill(frame);
    watchRouteCover(frame, [frame, still](bool covered) {
        if (covered)
            still->take();
        for (QWidget *view : frame->findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) {
            if (view != still)
                view->setVisible(!covered);
        }
        still->setVisible(covered);
        still->raise();
    });
}

WebSurface *createWebSurface(const WebSurfaceOptions &options, QWidget *parent)
{
    const CreateWebSurface entry = loadEntry();
    return keptUnderRoutes(entry ? entry(options, parent) : nullptr);
}

ChatSurface *createChatSurface(const ChatSurfaceOptions &options, QWidget *parent)
{
    const CreateChatSurface entry = loadChatEntry();
    return keptUnderRoutes(entry ? entry(options, parent) : nullptr);
}

PaymentSurface *createPaymentSurface(const PaymentSurfaceOptions &options, QWidget *parent)
{
    const CreatePaymentSurface entry = loadPaymentEntry();
    return keptUnderRoutes(entry ? entry(options, parent) : nullptr);
}

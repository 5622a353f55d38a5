/*
 * Hosts a support chat's web page in a widget and builds the JavaScript that runs in it.
 * ChatView::create() asks the current factory for a view; by default that is EngineChatView, which
 * turns the set-up into surface options and passes the surface's load result on as signals.
 * Without a surface it shows a failure label, reload() does nothing and evaluate() answers with an
 * empty result. The chatscript functions return either whole scripts for document start or bare
 * function bodies for evaluate(), and outside data enters them through jsonText().
 */
#include "pages/support/chat_view.h"

#include "common/clock.h"
#include "common/completer.h"
#include "l10n/app_localizations.h"
#include "pages/support/support_hooks.h"
#include "pages/web/web_surface.h"
#include "providers/customer_service.h"
#include "providers/status_manager.h"
#include "widgets/style_tokens.h"

#include <QFileDialog>
#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>
#include <memory>

namespace {

QStringList pickFiles(QWidget *parent, bool multiple)
{
    // Only what the user picks in the desktop's dialog goes to the page.
    if (multiple)
        return QFileDialog::getOpenFileNames(parent);
    const QString one = QFileDialog::getOpenFileName(parent);
    // A cancelled dialog gives an empty name; without this check the page would get a list holding
    // one empty path instead of no files.
    return one.isEmpty() ? QStringList() : QStringList{one};
}

class EngineChatView : public ChatView
{
  public:
    EngineChatView(const ChatViewSetup &setup, QWidget *parent) : ChatView(parent)
    {
        ChatSurfaceOptions options;
        options.url = setup.url;
        options.userAgent = customerServiceUserAgent();
        options.documentScript = setup.documentScript;
        options.crispScheme = setup.crispScheme;
        options.openExternally = [](const QUrl &url) {
            if (!openSupportLinkInBrowser(url))
                showUnopenedLink(url.toString());
        };
        // The surface keeps these callbacks, so they hold a QPointer, which turns null when the
        // view is destroyed, rather than a bare this.
        QPointer<EngineChatView> self(this);
        options.loadFinished = [self](bool ok) {
            if (!self)
                return;
            if (ok)
                Q_EMIT self->loadFinished();
            else
                Q_EMIT self->loadFailed(appLocalizations().loadingFailed());
        };
        options.chooseFiles = [self](bool multiple, const QStringList &) {
            return self ? pickFiles(self, multiple) : QStringList();
        };
        auto *column = new QVBoxLayout(this);
        column->setContentsMargins(0, 0, 0, 0);
        m_surface = createChatSurface(options, this);
        // With a null surface no load signal is ever emitted, so isAvailable() is how a caller
        // tells this case from a page that is still loading.
        if (m_surface) {
            column->addWidget(m_surface->widget());
            return;
        }
        auto *failed = new QLabel(appLocalizations().loadingFailed(), this);
        failed->setTextFormat(Qt::PlainText);
        failed->setAlignment(Qt::AlignCenter);
        column->addWidget(failed);
    }

    bool isAvailable() const override { return m_surface != nullptr; }
    void reload() override
    {
        if (m_surface)
            m_surface->reload();
    }
    void evaluate(const QString &functionBody, std::function<void(const QString &json)> done) override
    {
        // Answers before evaluate() returns, so a waiting read() gets nothing straight away
        // instead of sitting out its time limit.
        if (!m_surface) {
            done(QString());
            return;
        }
        m_surface->evaluate(functionBody, std::move(done));
    }

  private:
    ChatSurface *m_surface = nullptr;
};

ChatView::Factory &factorySlot()
{
    // An empty slot stands for the default factory.
    static ChatView::Factory slot;
    return slot;
}

QString jsonText(const QString &json)
{
    // The JSON text itself becomes a JSON string literal, parsed in the page: data never turns into code.
    QString out = QStringLiteral("\"");
    for (const QChar c : json) {
        switch (c.unicode()) {
        case '"':
            out += QStringLiteral("\\\"");
            break;
        case '\\':
            out += QStringLiteral("\\\\");
            break;
        default:
            if (c.unicode() < 0x20 || c.unicode() == 0x2028 || c.unicode() == 0x2029 || c == QLatin1Char('<'))
                out += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
            else
                out += c;
        }
    }
    return out + QLatin1Char('"');
}

} // namespace

ChatView::Factory ChatView::factory()
{
    if (factorySlot())
        return factorySlot();
    return [](const ChatViewSetup &setup, QWidget *parent) -> ChatView * { return new EngineChatView(setup, parent); };
}

ChatView::Factory ChatView::setFactory(Factory factory)
{
    // Handed back as stored, so it may be empty; passing that to setFactory() later brings the
    // default back.
    Factory previous = factorySlot();
    factorySlot() = std::move(factory);
    return previous;
}

ChatView *ChatView::create(const ChatViewSetup &setup, QWidget *parent)
{
    return factory()(setup, parent);
}

QCoro::Task<std::optional<QString>> ChatView::read(QString functionBody, std::chrono::milliseconds bound)
{
    // The timer and the page's answer race to complete this one result. Whichever comes second
    // finds it completed and does nothing, so it is never completed twice. An empty answer and a
    // timeout both end as nothing.
    Completer<std::optional<QString>> result;
    const Timer limit = appClock().start(bound, [result]() mutable {
        if (!result.isCompleted())
            result.complete(std::optional<QString>());
    });
    evaluate(functionBody, [result](const QString &json) mutable {
        if (!result.isCompleted())
            result.complete(json.isEmpty() ? std::optional<QString>() : std::optional<QString>(json));
    });
    co_return co_await result;
}

namespace chatscript {

// The flag is set on window before anything is wrapped, so a second run in the same document
// returns early and does not wrap the wrapper.
QString formDataPatch(const QString &flag)
{
    // Each wrapper owns a real request: methods are bound to it and other properties go through
    // getters and setters, so a handler set on the wrapper lands on the real object. send is
    // replaced after bindAll, which would otherwise overwrite it. For fetch, init is copied before
    // credentials are added, so the caller's object stays unchanged, and a credentials value the
    // caller chose is kept.
    return QStringLiteral(R"JS((function () {
  var flag = %1;
  if (window[flag]) return;
  window[flag] = true;
  var RealXHR = window.XMLHttpRequest;
  if (RealXHR) {
    var Wrapped = function () {
      var real = new RealXHR();
      var wrapper = this;
      var bindAll = function (target) {
        for (var key in real) {
          (function (name) {
            if (typeof real[name] === 'function') {
              target[name] = real[name].bind(real);
            } else {
              Object.defineProperty(target, name, {
                get: function () { return real[name]; },
                set: function (value) { real[name] = value; },
                configurable: true, enumerable: true
              });
            }
          })(key);
        }
      };
      bindAll(wrapper);
      wrapper.send = function (body) {
        if (typeof FormData !== 'undefined' && body instanceof FormData) {
          try { real.setRequestHeader('X-Requested-With', 'XMLHttpRequest'); } catch (e) {}
        }
        return real.send(body);
      };
    };
    Wrapped.prototype = RealXHR.prototype;
    ['UNSENT', 'OPENED', 'HEADERS_RECEIVED', 'LOADING', 'DONE'].forEach(function (k) { Wrapped[k] = RealXHR[k]; });
    window.XMLHttpRequest = Wrapped;
  }
  var realFetch = window.fetch;
  if (realFetch) {
    window.fetch = function (input, init) {
      if (init && typeof FormData !== 'undefined' && init.body instanceof FormData && !init.credentials) {
        init = Object.assign({}, init, { credentials: 'include' });
      }
      return realFetch.call(this, input, init);
    };
  }
})();)JS")
        .arg(jsonText(flag));
}

QString reactNativeStub()
{
    return QStringLiteral("if (typeof window.ReactNativeWebView === 'undefined') {"
                          " window.ReactNativeWebView = { postMessage: function () {} }; }");
}

// Entries that are not strings are skipped: from {"a":"1","b":2} only a is written. Text that does
// not parse is swallowed by the catch, and the page starts without restored entries.
QString restoreLocalStorage(const QString &stateJson)
{
    return QStringLiteral("(function () { try { var saved = JSON.parse(%1);"
                          " Object.keys(saved).forEach(function (k) {"
                          " if (window.localStorage.getItem(k) === null && typeof saved[k] === 'string')"
                          " window.localStorage.setItem(k, saved[k]); }); } catch (e) {} })();")
        .arg(jsonText(stateJson));
}

// Has a top-level return, so it works as a function body for evaluate() and not as a document
// script. The values it collects are strings, the kind restoreLocalStorage() accepts.
QString readLocalStorage()
{
    return QStringLiteral("var out = {}; for (var i = 0; i < window.localStorage.length; ++i) {"
                          " var k = window.localStorage.key(i); out[k] = window.localStorage.getItem(k); } return out;");
}

// The commands are queued in the $crisp array, created here if the page has none yet. An empty
// e-mail is falsy in JavaScript, so no user:email command is pushed for it.
QString crispHandover(const QString &dataJson)
{
    return QStringLiteral("(function () { var d = JSON.parse(%1);"
                          " window.CRISP_WEBSITE_ID = d.websiteId;"
                          " window.$crisp = window.$crisp || [];"
                          " window.$crisp.push(['set', 'user:nickname', [d.nickname]]);"
                          " if (d.email) window.$crisp.push(['set', 'user:email', [d.email]]);"
                          " window.$crisp.push(['set', 'session:data', [d.session]]); })();")
        .arg(jsonText(dataJson));
}

// The pattern demands the start of the cookie text or a semicolon before the name, so a longer
// name ending in cw_conversation does not match. From "a=1; cw_conversation=x%2By" it returns x+y.
// With neither cookie nor storage entry the result is null.
QString readChatwootConversation()
{
    return QStringLiteral("var m = document.cookie.match(/(?:^|;\\s*)cw_conversation=([^;]*)/);"
                          " if (m) return decodeURIComponent(m[1]);"
                          " return window.localStorage.getItem('cw_conversation');");
}

} // namespace chatscript

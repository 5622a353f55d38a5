#pragma once

#include "common/json_read.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <exception>
#include <functional>
#include <optional>
#include <utility>

// The choice of the delay-test URL, the builders that move panel URLs onto the current panel host,
// the matchers for panel error texts, and two small converters.

// Receives the diagnostic lines of these functions (the application log in the program). An empty
// one drops them.
using LogLine = std::function<void(const QString &line)>;

// The delay-test URL to use: the user's URL when it is a URL, else the remote configuration's when
// it is one, else builtInTestUrl. Both are trimmed first. A user URL equal to builtInTestUrl counts
// as not set: it is only the stored default, and a provider's own test URL should win over it.
QString resolveTestUrl(const std::optional<QString> &remoteTestUrl,
                       const std::optional<QString> &userTestUrl = std::nullopt, const LogLine &log = {});

// The subscription URL moved onto the host of the panel API base URL: scheme, host and explicit port
// from the base; path, query (each key once, with its last value) and fragment from the URL. An
// empty URL or base, a base without host, or a URL that does not parse give the URL unchanged.
QString replaceSubscribeUrlDomain(const QString &url, const QString &panelBaseUrl, const LogLine &log = {});

// The distinct host names (lower case, no scheme or port) of the remote configuration's API hosts,
// then of the panel API base URL, in first-seen order. Without a remote configuration (nullopt) the
// list is empty.
QStringList ossApiHostsForSubscribe(const std::optional<QStringList> &remoteHosts,
                                    const QString &panelBaseUrl);

// The full URL of a panel asset: absolute http, https and data: texts as they are; any other path
// on the origin (scheme, host, explicit port) of the panel API base URL. Nothing for a blank path,
// or when a relative path meets an empty or host-less base.
std::optional<QString> resolvePanelStaticAssetUrl(const std::optional<QString> &path,
                                                  const QString &panelBaseUrl);

// Whether the panel's error says the subscription plan does not exist, in Chinese or in the
// language in force.
bool isSubscriptionPlanNotExistError(const QString &errorText);
bool isSubscriptionPlanNotExistError(const std::exception &error);

// Whether the panel's message says the order waits for payment or its service is being opened.
bool messageIndicatesPendingOrder(const QString &message);

// Flags that panels send as booleans, numbers or numeric texts, read as integers.
struct BoolToIntConverter
{
    // true 1, false 0; an integer as it is; a text as a signed decimal integer (blanks around it
    // ignored, "0x" for hexadecimal), 0 when it does not parse; anything else 0, floating-point
    // numbers and null included.
    static qint64 fromJson(const Json &value);
    static Json toJson(qint64 value) { return Json(value); }
};

// Where the chunked byte converter hands its output.
struct IntListSink
{
    std::function<void(QList<int>)> add;
    std::function<void()> close;
};

// Turns byte chunks into lists of integers (0 to 255), for readers that work on integer lists.
class Uint8ListToListIntConverter
{
  public:
    QList<int> convert(const QByteArray &bytes) const;

    // Passes on a copy of each chunk; closing it closes the target.
    class Adapter
    {
      public:
        explicit Adapter(IntListSink target) : _target(std::move(target)) {}
        void add(const QByteArray &chunk);
        void close();

      private:
        IntListSink _target;
    };

    Adapter startChunkedConversion(IntListSink target) const { return Adapter(std::move(target)); }
};

inline constexpr Uint8ListToListIntConverter uint8ListToListIntConverter{};

#pragma once

#include <QUrl>
#include <QtGlobal>
#include <string>

namespace journey {

// GET `url` through the HTTP proxy on 127.0.0.1:`proxyPort` as a browser set to use it does (absolute URI
// in the request line): the whole response, or "" when the proxy refused or nothing came back within a few
// seconds. Blocks, so the server behind the proxy must answer on a thread of its own.
std::string httpGetViaProxy(quint16 proxyPort, const QUrl &url);

// A loopback TCP port that was free a moment ago.
quint16 freePort();

// Whether something accepts connections on 127.0.0.1:`port`.
bool accepts(quint16 port);

} // namespace journey

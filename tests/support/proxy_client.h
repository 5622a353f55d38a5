#pragma once

#include <QUrl>
#include <QtGlobal>
#include <string>

namespace testproxy {

// GET `url` through the HTTP proxy listening on 127.0.0.1:`proxyPort`, the way a browser configured with
// that proxy does (absolute URI in the request line); the whole response, or "" when the proxy refused or
// nothing came back within a few seconds. Blocks the calling thread, so the server behind the proxy must
// run on its own thread or in another process.
std::string httpGetViaProxy(quint16 proxyPort, const QUrl &url);

// Whether something accepts connections on 127.0.0.1:`port`.
bool accepts(quint16 port);

} // namespace testproxy

#include "widgets/network_image.h"

#include "widgets/private_disk_cache.h"

#include <QBuffer>
#include <QCoro/QCoroFuture>
#include <QCoro/QCoroNetworkReply>
#include <QDateTime>
#include <QDir>
#include <QImageReader>
#include <QLocale>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPainter>
#include <QPainterPath>
#include <QStandardPaths>
#include <QSvgRenderer>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>

namespace {

bool isSvgAddress(const QString &url)
{
    // Case as written: "A.SVG" is tried as a raster image (and then fails).
    return QUrl(url).path().endsWith(QLatin1String(".svg"));
}

QSize limitedSize(QSize natural, int decodeWidth)
{
    if (decodeWidth <= 0 || natural.width() <= decodeWidth)
        return natural;
    return QSize(decodeWidth, std::max(1, int(qint64(natural.height()) * decodeWidth / natural.width())));
}

// "data:[<type>][;base64],<payload>", at most maxDataUrlBytes decoded.
std::optional<QByteArray> dataUrlBytes(const QString &url)
{
    const qsizetype comma = url.indexOf(QLatin1Char(','));
    if (comma < 0)
        return std::nullopt;
    const QString header = url.mid(5, comma - 5);
    const QByteArray payload = url.mid(comma + 1).toLatin1();
    QByteArray bytes = header.endsWith(QLatin1String(";base64"), Qt::CaseInsensitive)
                           ? QByteArray::fromBase64(payload)
                           : QByteArray::fromPercentEncoding(payload);
    if (bytes.isEmpty() || bytes.size() > ImageLoader::maxDataUrlBytes)
        return std::nullopt;
    return bytes;
}

bool isSvgDataUrl(const QString &url)
{
    return url.startsWith(QLatin1String("data:image/svg"), Qt::CaseInsensitive);
}

// Whether an attribute value reaches outside the document: a reference that is not "#id" within it or
// inline data, or a url(...) that names anything but an element of the document.
bool reachesOutside(QStringView value, bool isReference)
{
    const QString trimmed = value.trimmed().toString();
    if (isReference && !trimmed.isEmpty() && !trimmed.startsWith(QLatin1Char('#')) &&
        !trimmed.startsWith(QLatin1String("data:"), Qt::CaseInsensitive))
        return true;
    const QString lower = trimmed.toLower();
    for (qsizetype at = lower.indexOf(QLatin1String("url(")); at >= 0;
         at = lower.indexOf(QLatin1String("url("), at + 4)) {
        const QString rest = lower.mid(at + 4).trimmed();
        if (!rest.startsWith(QLatin1Char('#')) && !rest.startsWith(QLatin1String("'#")) &&
            !rest.startsWith(QLatin1String("\"#")))
            return true;
    }
    return lower.contains(QLatin1String("@import"));
}

// How long a reply may be used without asking again: nothing when it must not be kept at all; an
// invalid time when it may be kept but is to be checked on every use.
std::optional<QDateTime> cacheExpiry(const QNetworkReply &reply)
{
    const QString control = QString::fromLatin1(reply.rawHeader("Cache-Control")).toLower();
    if (control.contains(QLatin1String("no-store")))
        return std::nullopt;
    const QDateTime now = QDateTime::currentDateTimeUtc();
    if (control.contains(QLatin1String("no-cache")))
        return QDateTime();
    for (const QString &part : control.split(QLatin1Char(','))) {
        const QString directive = part.trimmed();
        if (directive.startsWith(QLatin1String("max-age="))) {
            bool ok = false;
            const qint64 seconds = directive.mid(8).toLongLong(&ok);
            if (ok && seconds >= 0)
                return now.addSecs(std::min<qint64>(seconds, 365LL * 86400));
        }
    }
    const QByteArray date = reply.rawHeader("Expires");
    if (!date.isEmpty()) {
        const QDateTime at = QLocale::c().toDateTime(QString::fromLatin1(date).trimmed(),
                                                     QStringLiteral("ddd, dd MMM yyyy HH:mm:ss 'GMT'"));
        if (at.isValid())
            return QDateTime(at.date(), at.time(), Qt::UTC);
    }
    return QDateTime();
}

// A drawing may hold a picture that is itself a drawing, which may hold another: deeper than this, the
// picture is left out.
constexpr int maxNestedDrawings = 4;

std::optional<QByteArray> selfContained(const QByteArray &bytes, int depth, qint64 &pixelsLeft);

// The inline picture of an <image> as the renderer reads it (the payload after the last "base64," of
// the address, whatever type it names, and then whatever format its bytes are in), written again in a
// form nothing else can be read from. A drawing is made self-contained like the one around it: the
// renderer would otherwise draw it with everything it names. The renderer decodes every picture of a
// drawing while it reads it, and keeps them all, at their full size: so each picture's size is read
// before anything decodes it (a raster's from its header, a drawing's as the renderer will size it) and
// held to the limits of a picture of its own, and all of them together to what is left of the drawing's
// pixels (`pixelsLeft`, spent here). Empty: the picture is left out.
std::optional<QString> inlinePicture(QStringView href, int depth, qint64 &pixelsLeft)
{
    const qsizetype at = href.lastIndexOf(QLatin1String("base64,"));
    if (at < 0)
        return std::nullopt;
    QByteArray bytes = QByteArray::fromBase64(href.mid(at + 7).toLatin1());
    if (bytes.isEmpty() || bytes.size() > ImageLoader::maxDataUrlBytes)
        return std::nullopt;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    const QByteArray format = QImageReader::imageFormat(&buffer);
    buffer.close();
    if (format.isEmpty())
        return std::nullopt;
    const bool drawing = format.startsWith("svg");
    // What a drawing left out spent stays the drawing's around it.
    const qint64 before = pixelsLeft;
    if (drawing) {
        if (depth >= maxNestedDrawings)
            return std::nullopt;
        const std::optional<QByteArray> inner = selfContained(bytes, depth + 1, pixelsLeft);
        if (!inner) {
            pixelsLeft = before;
            return std::nullopt;
        }
        bytes = *inner;
    }
    buffer.open(QIODevice::ReadOnly);
    const QSize size = QImageReader(&buffer).size();
    buffer.close();
    const qint64 pixels = qint64(size.width()) * size.height();
    if (size.isEmpty() || size.width() > ImageLoader::maxSide || size.height() > ImageLoader::maxSide ||
        pixels > pixelsLeft) {
        pixelsLeft = before;
        return std::nullopt;
    }
    pixelsLeft -= pixels;
    return QStringLiteral("data:image/") + QString::fromLatin1(drawing ? "svg+xml" : format) +
           QStringLiteral(";base64,") + QString::fromLatin1(bytes.toBase64());
}

std::optional<QByteArray> selfContained(const QByteArray &bytes, int depth, qint64 &pixelsLeft)
{
    // A compressed drawing could not be looked through before the renderer reads it.
    if (bytes.startsWith("\x1f\x8b"))
        return std::nullopt;
    QXmlStreamReader reader(bytes);
    QByteArray out;
    QXmlStreamWriter writer(&out);
    // Inside an element left out with everything in it: how deep.
    int leaving = 0;
    bool inStyle = false;
    while (!reader.atEnd()) {
        reader.readNext();
        if (leaving > 0) {
            if (reader.isStartElement())
                ++leaving;
            else if (reader.isEndElement())
                --leaving;
            continue;
        }
        switch (reader.tokenType()) {
        case QXmlStreamReader::StartDocument:
            writer.writeStartDocument();
            break;
        case QXmlStreamReader::StartElement: {
            const QStringView name = reader.name();
            const QXmlStreamAttributes attributes = reader.attributes();
            // Pictures other than inline data, and what the renderer never draws.
            bool outside = name == QLatin1String("script") || name == QLatin1String("foreignObject");
            const bool picture = name == QLatin1String("image") || name == QLatin1String("feImage");
            // The picture's address as written out (every spelling of it alike).
            std::optional<QString> pictureAddress;
            if (picture) {
                for (const QXmlStreamAttribute &attribute : attributes) {
                    if (attribute.name() != QLatin1String("href"))
                        continue;
                    const QStringView value = attribute.value().trimmed();
                    std::optional<QString> address;
                    if (value.startsWith(QLatin1String("data:"), Qt::CaseInsensitive))
                        address = inlinePicture(value, depth, pixelsLeft);
                    if (address)
                        pictureAddress = std::move(address);
                    else
                        outside = true;
                }
            }
            if (outside) {
                leaving = 1;
                break;
            }
            writer.writeStartElement(reader.qualifiedName().toString());
            for (const QXmlStreamNamespaceDeclaration &declaration : reader.namespaceDeclarations())
                writer.writeAttribute(declaration.prefix().isEmpty()
                                          ? QStringLiteral("xmlns")
                                          : QStringLiteral("xmlns:") + declaration.prefix().toString(),
                                      declaration.namespaceUri().toString());
            for (const QXmlStreamAttribute &attribute : attributes) {
                if (picture && attribute.name() == QLatin1String("href")) {
                    writer.writeAttribute(attribute.qualifiedName().toString(), *pictureAddress);
                    continue;
                }
                if (attribute.isDefault() ||
                    reachesOutside(attribute.value(), attribute.name() == QLatin1String("href")))
                    continue;
                writer.writeAttribute(attribute.qualifiedName().toString(), attribute.value().toString());
            }
            inStyle = name == QLatin1String("style");
            break;
        }
        case QXmlStreamReader::EndElement:
            inStyle = false;
            writer.writeEndElement();
            break;
        case QXmlStreamReader::Characters:
            if (inStyle && reachesOutside(reader.text(), false))
                break;
            if (reader.isCDATA())
                writer.writeCDATA(reader.text().toString());
            else
                writer.writeCharacters(reader.text().toString());
            break;
        default:
            // The document type (and the entities it may declare), comments, processing instructions and
            // references to entities defined elsewhere stay out.
            break;
        }
    }
    if (reader.hasError())
        return std::nullopt;
    writer.writeEndDocument();
    return out;
}

} // namespace

std::optional<QByteArray> ImageLoader::selfContainedSvg(const QByteArray &bytes)
{
    qint64 pixels = maxDrawingPixels;
    return selfContained(bytes, 0, pixels);
}

namespace {

QCoro::Task<> decodeAndDeliver(QByteArray bytes, bool svg, int decodeWidth, QPointer<QObject> context,
                               ImageLoader::Callback done, bool fromCache)
{
    QImage image = co_await QtConcurrent::run(&ImageLoader::decode, bytes, svg, decodeWidth);
    if (!context)
        co_return;
    done(ImageLoader::Result{image, !image.isNull(), fromCache});
}

} // namespace

ImageLoader &ImageLoader::instance()
{
    static ImageLoader *loader = new ImageLoader;
    return *loader;
}

ImageLoader::ImageLoader()
{
    // Decoders refuse anything that would need more memory than this, whatever the file claims.
    QImageReader::setAllocationLimit(128);
    const QString root = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
    m_cache = new PrivateDiskCache(
        root,
        QDir(root).relativeFilePath(QStandardPaths::writableLocation(QStandardPaths::CacheLocation) +
                                    QLatin1String("/images")),
        diskCacheBytes, this);
    m_network.setRedirectPolicy(QNetworkRequest::NoLessSafeRedirectPolicy);
}

QImage ImageLoader::decode(const QByteArray &bytes, bool svg, int decodeWidth)
{
    if (bytes.isEmpty() || bytes.size() > maxBodyBytes)
        return {};
    if (svg) {
        // Untrusted: the renderer would load what the drawing names (a local file as well).
        const std::optional<QByteArray> drawing = selfContainedSvg(bytes);
        if (!drawing)
            return {};
        QSvgRenderer renderer(*drawing);
        if (!renderer.isValid())
            return {};
        QSize natural = renderer.defaultSize();
        if (natural.isEmpty())
            natural = QSize(256, 256);
        if (natural.width() > maxSide || natural.height() > maxSide)
            natural.scale(maxSide, maxSide, Qt::KeepAspectRatio);
        const QSize size = limitedSize(natural, decodeWidth > 0 ? decodeWidth : natural.width());
        QImage image(size, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        renderer.render(&painter, QRectF(QPointF(0, 0), QSizeF(size)));
        return image;
    }
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    // A drawing under a picture's name is still a drawing, and goes the drawing's way.
    if (reader.format().startsWith("svg"))
        return decode(bytes, true, decodeWidth);
    reader.setAutoTransform(true);
    const QSize natural = reader.size();
    if (!natural.isValid() || natural.width() > maxSide || natural.height() > maxSide)
        return {};
    const QSize size = limitedSize(natural, decodeWidth);
    if (size != natural)
        reader.setScaledSize(size);
    return reader.read();
}

void ImageLoader::load(const QString &url, const HttpHeaders &headers, int decodeWidth, QObject *context,
                       Callback done, Progress progress)
{
    QPointer<QObject> guard(context);
    if (url.startsWith(QLatin1String("data:"), Qt::CaseInsensitive)) {
        const std::optional<QByteArray> bytes = dataUrlBytes(url);
        if (!bytes) {
            done(Result{});
            return;
        }
        decodeAndDeliver(*bytes, isSvgDataUrl(url), decodeWidth, guard, std::move(done), false);
        return;
    }
    if (!isLoadableImageSource(url)) {
        done(Result{});
        return;
    }
    loadThroughCache(url, headers, decodeWidth, guard, std::move(done), std::move(progress));
}

QCoro::Task<> ImageLoader::loadThroughCache(QString url, HttpHeaders headers, int decodeWidth,
                                            QPointer<QObject> context, Callback done, Progress progress)
{
    std::optional<PrivateDiskCache::Entry> stored = co_await m_cache->find(QUrl(url));
    if (!context)
        co_return;
    const bool hadCopy = stored.has_value();
    if (stored) {
        decodeAndDeliver(stored->body, isSvgAddress(url), decodeWidth, context, done, true);
        if (stored->expires.isValid() && stored->expires > QDateTime::currentDateTimeUtc())
            co_return;
    }
    download(url, headers, decodeWidth, context, std::move(done), std::move(progress), hadCopy);
}

void ImageLoader::download(const QString &url, const HttpHeaders &headers, int decodeWidth,
                           QPointer<QObject> context, Callback done, Progress progress, bool hadCopy)
{
    if (!context)
        return;
    QNetworkRequest request{QUrl(url)};
    for (const auto &[name, value] : headers)
        request.setRawHeader(name, value);
    request.setTransferTimeout(30'000);
    QNetworkReply *reply = m_network.get(request);
    const auto abandonWhenTooLarge = [reply](qint64 received, qint64 total) {
        if ((received > maxBodyBytes || total > maxBodyBytes) && reply->isRunning())
            reply->abort();
    };
    connect(reply, &QNetworkReply::downloadProgress, reply, abandonWhenTooLarge);
    if (progress)
        connect(reply, &QNetworkReply::downloadProgress, reply,
                [context, progress = std::move(progress)](qint64 received, qint64 total) {
                    if (context && total > 0)
                        progress(received, total);
                });
    connect(reply, &QNetworkReply::metaDataChanged, reply, [reply] {
        if (reply->header(QNetworkRequest::ContentLengthHeader).toLongLong() > maxBodyBytes &&
            reply->isRunning())
            reply->abort();
    });
    connect(reply, &QNetworkReply::finished, this, [this, reply, url, decodeWidth, context, done, hadCopy] {
        reply->deleteLater();
        if (!context)
            return;
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        if (reply->error() != QNetworkReply::NoError || status >= 400) {
            // A stale copy on screen stays there.
            if (!hadCopy)
                done(Result{});
            return;
        }
        const QByteArray bytes = reply->readAll();
        if (status == 200 && !bytes.isEmpty()) {
            if (const std::optional<QDateTime> expires = cacheExpiry(*reply))
                m_cache->store(QUrl(url), bytes, *expires);
        }
        decodeAndDeliver(bytes, isSvgAddress(url), decodeWidth, context, done, false);
    });
}

// ---- NetworkImage
// -------------------------------------------------------------------------------------------

NetworkImage::NetworkImage(QWidget *parent) : QWidget(parent)
{
    setAttribute(Qt::WA_OpaquePaintEvent, false);
}

NetworkImage::~NetworkImage() = default;

void NetworkImage::setSource(const QString &url, const HttpHeaders &headers)
{
    if (url == m_url && m_state != State::empty)
        return;
    m_url = url;
    m_headers = headers;
    start();
}

void NetworkImage::retry()
{
    start();
}

void NetworkImage::setFit(Fit fit)
{
    m_fit = fit;
    update();
}

void NetworkImage::setCornerRadius(qreal radius)
{
    m_radius = radius;
    update();
}

void NetworkImage::setFallback(QWidget *fallback)
{
    delete m_fallback;
    m_fallback = fallback;
    if (m_fallback) {
        m_fallback->setParent(this);
        m_fallback->setGeometry(rect());
        m_fallback->setVisible(m_state != State::loaded);
    }
}

void NetworkImage::setState(State state)
{
    if (m_fallback)
        m_fallback->setVisible(state != State::loaded);
    if (state == m_state)
        return;
    m_state = state;
    update();
    Q_EMIT stateChanged(state);
}

void NetworkImage::start()
{
    m_loadContext = std::make_unique<QObject>();
    m_image = QImage();
    if (m_url.trimmed().isEmpty()) {
        setState(State::failed);
        return;
    }
    setState(State::loading);
    const qreal ratio = devicePixelRatioF();
    const int decodeWidth = m_fit == Fit::contain ? richHtmlImageDecodeWidth(std::max(1, width()), ratio) : 0;
    QPointer<NetworkImage> self(this);
    ImageLoader::instance().load(m_url, m_headers, decodeWidth, m_loadContext.get(),
                                 [self](const ImageLoader::Result &result) {
                                     if (!self)
                                         return;
                                     if (result.ok) {
                                         self->m_image = result.image;
                                         self->setState(State::loaded);
                                         self->update();
                                     } else if (self->m_state != State::loaded) {
                                         self->setState(State::failed);
                                     }
                                 });
}

void NetworkImage::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    if (m_fallback)
        m_fallback->setGeometry(rect());
}

void NetworkImage::paintEvent(QPaintEvent *)
{
    if (m_state != State::loaded || m_image.isNull())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF box = rect();
    if (m_radius > 0) {
        QPainterPath clip;
        clip.addRoundedRect(box, m_radius, m_radius);
        painter.setClipPath(clip);
    }
    if (m_fit == Fit::fill) {
        painter.drawImage(box, m_image);
        return;
    }
    const QSizeF natural = m_image.size();
    QSizeF shown = natural;
    shown.scale(box.size(), m_fit == Fit::cover ? Qt::KeepAspectRatioByExpanding : Qt::KeepAspectRatio);
    const QRectF target(box.center().x() - shown.width() / 2, box.center().y() - shown.height() / 2,
                        shown.width(), shown.height());
    painter.drawImage(target, m_image);
}

#include "widgets/network_image.h"

#include "common/completer.h"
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
#include <QScopeGuard>
#include <QStandardPaths>
#include <QThreadPool>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <utility>

namespace {

bool isSvgAddress(const QString &url)
{
    // Case as written: "A.SVG" is tried as a raster image (and then fails).
    return QUrl(url).path().endsWith(QLatin1String(".svg"));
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

// The bytes a picture of `size` holds once decoded: four a pixel, or what its format takes when more.
qint64 decodedBytes(QSize size, QImage::Format format = QImage::Format_Invalid)
{
    const int bits = format == QImage::Format_Invalid
                         ? 32
                         : std::max<int>(32, QImage::toPixelFormat(format).bitsPerPixel());
    return qint64(size.width()) * size.height() * bits / 8;
}

// What the renderer holds of a drawing's pictures: while it reads the drawing, and from then on while it
// draws.
struct PicturesHeld
{
    qint64 reading = 0;
    qint64 kept = 0;
};

// Formats whose header gives the size the picture decodes to.
bool headerGivesDecodedSize(const QByteArray &format)
{
    return format == "png" || format == "jpeg" || format == "gif" || format == "webp";
}

// The inline picture of an <image> as the renderer reads it (the payload after the last "base64," of
// the address, whatever type it names, and then whatever format its bytes are in), written again in a
// form nothing else can be read from. The renderer decodes every picture of a drawing while it reads it,
// and keeps them all, at their full size: so a picture is kept only in a format whose header gives its
// decoded size, held by that size to the limits of a picture of its own and, all of them together, to
// what is left of the drawing's pixels (`pixelsLeft`, spent here), and decoded once here (within the
// program's budget) to see that it is the size its header says. `held` adds what the renderer will hold
// of it. Empty: the picture is left out.
std::optional<QString> inlinePicture(QStringView href, qint64 &pixelsLeft, PicturesHeld &held)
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
    if (!headerGivesDecodedSize(format))
        return std::nullopt;
    buffer.seek(0);
    QImageReader reader(&buffer, format);
    const QSize size = reader.size();
    const qint64 pixels = qint64(size.width()) * size.height();
    if (size.isEmpty() || size.width() > ImageLoader::maxSide || size.height() > ImageLoader::maxSide ||
        pixels > pixelsLeft)
        return std::nullopt;
    const QImage::Format decodedFormat = reader.imageFormat();
    const qint64 decoded = decodedBytes(size, decodedFormat);
    {
        const DecodeBudget::Reservation reservation = DecodeBudget::program().reserve(decoded);
        if (reader.read().size() != size)
            return std::nullopt;
    }
    pixelsLeft -= pixels;
    held.kept += decoded;
    // The renderer premultiplies a picture with a plain alpha channel into a copy, and lets go of the
    // picture as decoded only once the copy is made.
    held.reading += decodedFormat == QImage::Format_ARGB32 ? 2 * decoded : decoded;
    return QStringLiteral("data:image/") + QString::fromLatin1(format) + QStringLiteral(";base64,") +
           QString::fromLatin1(bytes.toBase64());
}

// The drawing as ImageLoader::selfContainedSvg() describes it; `held` is what the renderer will hold of
// its pictures.
std::optional<QByteArray> selfContained(const QByteArray &bytes, PicturesHeld &held)
{
    qint64 pixelsLeft = ImageLoader::maxDrawingPixels;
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
                        address = inlinePicture(value, pixelsLeft, held);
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
    PicturesHeld held;
    return selfContained(bytes, held);
}

DecodeBudget &DecodeBudget::program()
{
    static DecodeBudget *budget = new DecodeBudget(programBytes);
    return *budget;
}

DecodeBudget::Reservation DecodeBudget::reserve(qint64 bytes)
{
    auto request = std::make_shared<Request>();
    request->bytes = std::clamp<qint64>(bytes, 0, m_capacity);
    std::unique_lock lock(m_mutex);
    Granted granted = ask(request);
    if (!granted.empty()) {
        lock.unlock();
        hand(std::move(granted));
        lock.lock();
    }
    m_turn.wait(lock, [&] { return request->granted; });
    return Reservation(this, request->bytes);
}

quint64 DecodeBudget::reserveLater(qint64 bytes, Grant granted)
{
    auto request = std::make_shared<Request>();
    request->bytes = std::clamp<qint64>(bytes, 0, m_capacity);
    request->grant = std::move(granted);
    Granted ready;
    {
        std::lock_guard lock(m_mutex);
        ready = ask(request);
    }
    hand(std::move(ready));
    return request->number;
}

bool DecodeBudget::withdraw(quint64 request)
{
    Granted ready;
    {
        std::lock_guard lock(m_mutex);
        const auto at = std::find_if(
            m_waiting.begin(), m_waiting.end(),
            [request](const std::shared_ptr<Request> &waiting) { return waiting->number == request; });
        if (at == m_waiting.end())
            return false;
        m_waiting.erase(at);
        // The ones it held back may go now.
        ready = admit();
    }
    hand(std::move(ready));
    return true;
}

DecodeBudget::Granted DecodeBudget::ask(std::shared_ptr<Request> request)
{
    request->number = m_nextRequest++;
    m_waiting.push_back(std::move(request));
    return admit();
}

DecodeBudget::Granted DecodeBudget::admit()
{
    Granted granted;
    bool waking = false;
    for (auto at = m_waiting.begin(); at != m_waiting.end();) {
        Request &request = **at;
        if (m_held + request.bytes <= m_capacity) {
            m_held += request.bytes;
            for (auto earlier = m_waiting.begin(); earlier != at; ++earlier)
                (*earlier)->passedBy += request.bytes;
            request.granted = true;
            if (request.grant)
                granted.emplace_back(std::move(request.grant), Reservation(this, request.bytes));
            else
                waking = true;
            at = m_waiting.erase(at);
            continue;
        }
        // Passed by the whole budget already: the later ones wait behind it.
        if (request.passedBy >= m_capacity)
            break;
        ++at;
    }
    changed();
    if (waking)
        m_turn.notify_all();
    return granted;
}

void DecodeBudget::hand(Granted granted)
{
    for (auto &[grant, reservation] : granted)
        grant(std::move(reservation));
}

void DecodeBudget::release(qint64 bytes)
{
    if (bytes <= 0)
        return;
    Granted ready;
    {
        std::lock_guard lock(m_mutex);
        m_held -= bytes;
        ready = admit();
    }
    hand(std::move(ready));
}

DecodeBudget::State DecodeBudget::state() const
{
    std::lock_guard lock(m_mutex);
    return State{m_held, int(m_waiting.size())};
}

void DecodeBudget::setObserver(std::function<void(State)> observer)
{
    std::lock_guard lock(m_mutex);
    m_observer = std::move(observer);
}

void DecodeBudget::changed()
{
    if (m_observer)
        m_observer(State{m_held, int(m_waiting.size())});
}

DecodeBudget::Reservation::Reservation(Reservation &&other) noexcept
    : m_budget(std::exchange(other.m_budget, nullptr)), m_bytes(std::exchange(other.m_bytes, 0))
{
}

DecodeBudget::Reservation &DecodeBudget::Reservation::operator=(Reservation &&other) noexcept
{
    if (this != &other) {
        if (m_budget)
            m_budget->release(m_bytes);
        m_budget = std::exchange(other.m_budget, nullptr);
        m_bytes = std::exchange(other.m_bytes, 0);
    }
    return *this;
}

DecodeBudget::Reservation::~Reservation()
{
    if (m_budget)
        m_budget->release(m_bytes);
}

void DecodeBudget::Reservation::shrinkTo(qint64 bytes)
{
    if (!m_budget || bytes >= m_bytes)
        return;
    const qint64 given = m_bytes - std::max<qint64>(bytes, 0);
    m_bytes -= given;
    m_budget->release(given);
}

namespace {

// A decode as far as it goes before it holds any pixels: what it will hold, and what it decodes.
struct PreparedDecode
{
    // False: nothing to decode (unreadable, or over a limit).
    bool ok = false;
    bool svg = false;
    // What the decode holds of the budget.
    qint64 bytes = 0;
    // The picture's bytes; for a drawing, the drawing as the renderer may read it.
    QByteArray data{};
    // A picture: its size and the size it is decoded to.
    QSize natural{};
    QSize size{};
    // A drawing: what the renderer holds of its pictures, and where it is shown.
    PicturesHeld pictures{};
    DecodeTarget target{};
};

// Reads what a decode of `bytes` will hold; a drawing is looked through here (its pictures decoded, each
// within the budget). Thread-safe.
PreparedDecode prepareDecode(const QByteArray &bytes, bool svg, const DecodeTarget &target)
{
    PreparedDecode prepared;
    if (bytes.isEmpty() || bytes.size() > ImageLoader::maxBodyBytes)
        return prepared;
    if (svg) {
        // Untrusted: the renderer would load what the drawing names (a local file as well).
        std::optional<QByteArray> drawing = selfContained(bytes, prepared.pictures);
        if (!drawing)
            return prepared;
        prepared.ok = true;
        prepared.svg = true;
        prepared.data = std::move(*drawing);
        prepared.target = target;
        // The renderer decodes the drawing's pictures as it reads it, and keeps them while it draws, into
        // the drawing's own picture: that is at most of the largest size until the drawing's size is known.
        prepared.bytes = std::max(prepared.pictures.reading,
                                  prepared.pictures.kept +
                                      decodedBytes(QSize(ImageLoader::maxSide, ImageLoader::maxSide)));
        return prepared;
    }
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    // A drawing under a picture's name is still a drawing, and goes the drawing's way.
    if (reader.format().startsWith("svg"))
        return prepareDecode(bytes, true, target);
    reader.setAutoTransform(true);
    const QSize natural = reader.size();
    if (!natural.isValid() || natural.width() > ImageLoader::maxSide ||
        natural.height() > ImageLoader::maxSide)
        return prepared;
    prepared.ok = true;
    prepared.data = bytes;
    prepared.natural = natural;
    prepared.size = decodedPictureSize(natural, target, false);
    // The picture at its full size and the scaled copy. A format whose header may not give the decoded
    // size (an icon file names the size of each picture it holds, not of what they decode to) may take
    // what any one decode may allocate.
    prepared.bytes = headerGivesDecodedSize(reader.format())
                         ? decodedBytes(natural, reader.imageFormat()) +
                               (prepared.size != natural ? decodedBytes(prepared.size) : 0)
                         : qint64(QImageReader::allocationLimit()) * 1024 * 1024;
    return prepared;
}

// The drawing where it is shown; once the renderer has read it, `reservation` is cut to what the renderer
// keeps and the picture drawn into. `natural` is set to the drawing's own size.
QImage renderDrawing(const PreparedDecode &prepared, DecodeBudget::Reservation &reservation, QSize &natural)
{
    // Drawn by the toolkit's drawing plug-in, which brings in the drawing library with the first drawing a
    // page shows rather than at every start.
    QBuffer buffer;
    buffer.setData(prepared.data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "svg");
    if (!reader.canRead())
        return {};
    natural = reader.size();
    const bool blank = natural.isEmpty();
    if (blank)
        natural = QSize(256, 256);
    if (natural.width() > ImageLoader::maxSide || natural.height() > ImageLoader::maxSide)
        natural.scale(ImageLoader::maxSide, ImageLoader::maxSide, Qt::KeepAspectRatio);
    const QSize size = decodedPictureSize(natural, prepared.target, true);
    reservation.shrinkTo(prepared.pictures.kept + decodedBytes(size));
    if (blank) {
        // A drawing of no extent draws nothing, at the size a drawing without one is shown at.
        QImage image(size, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        return image;
    }
    reader.setScaledSize(size);
    QImage image = reader.read();
    if (image.isNull())
        return {};
    return image.format() == QImage::Format_ARGB32_Premultiplied
               ? image
               : image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

// Decodes what `prepared` describes, holding `reservation` (its bytes) meanwhile; when it returns,
// `reservation` holds the picture it gives, which is the caller's to let go of once the picture has
// reached whoever asked for it, and `natural` the picture's own size. Never waits for the budget.
// Thread-safe.
QImage finishDecode(const PreparedDecode &prepared, DecodeBudget::Reservation &reservation, QSize &natural)
{
    QImage image;
    natural = prepared.natural;
    if (prepared.svg) {
        // The renderer and what it holds are gone once this returns.
        image = renderDrawing(prepared, reservation, natural);
    } else {
        QBuffer buffer;
        buffer.setData(prepared.data);
        buffer.open(QIODevice::ReadOnly);
        QImageReader reader(&buffer);
        reader.setAutoTransform(true);
        if (prepared.size != prepared.natural)
            reader.setScaledSize(prepared.size);
        image = reader.read();
        // A picture whose decoded size is not the one its header gave is not what it claimed to be.
        if (image.size() != prepared.size && image.size() != prepared.size.transposed())
            image = QImage();
    }
    reservation.shrinkTo(image.sizeInBytes());
    return image;
}

// The loader's threads, none shared with the rest of the program: measurers look at a picture before it
// waits for the budget (and wait for it themselves only for the pictures inside a drawing); decoders
// decode what already holds its share, so they never wait for it, and a decode that holds its share
// always gets a thread.
QThreadPool &measurers()
{
    static QThreadPool *pool = new QThreadPool;
    return *pool;
}

QThreadPool &decoders()
{
    static QThreadPool *pool = new QThreadPool;
    return *pool;
}

// A picture decoded, with its share of the budget: held until the picture has reached the view.
struct DecodedPicture
{
    QImage image;
    QSize natural;
    std::shared_ptr<DecodeBudget::Reservation> held;
};

// One decode of the loader's, for a view that may go before it ends.
struct LoaderDecode
{
    // Set when the view is gone: a step not yet begun is skipped.
    std::atomic_bool gone = false;
    // On the loader's thread only: the request that waits in the budget, and the picture decoded (null
    // when it failed; none when the view went first).
    std::optional<quint64> waiting{};
    Completer<std::optional<DecodedPicture>> decoded{};
};

// `prepared` decoded once it may go in the program's budget, waiting for that without a thread; none when
// the view went first (a request still waiting is withdrawn, so it never runs).
QCoro::Task<std::optional<DecodedPicture>> decodeInTurn(std::shared_ptr<const PreparedDecode> prepared,
                                                        std::shared_ptr<LoaderDecode> decode)
{
    decode->waiting = DecodeBudget::program().reserveLater(
        prepared->bytes, [prepared, decode](DecodeBudget::Reservation granted) {
            // Decoded at once on a decoder, wherever room was made: a share granted is never left waiting for
            // a thread that may itself wait for the budget.
            auto held = std::make_shared<DecodeBudget::Reservation>(std::move(granted));
            decoders().start([prepared, decode, held] {
                std::optional<DecodedPicture> picture;
                if (!decode->gone) {
                    QSize natural;
                    QImage image = finishDecode(*prepared, *held, natural);
                    picture = DecodedPicture{std::move(image), natural, held};
                } else {
                    *held = DecodeBudget::Reservation();
                }
                // The picture stays in the budget on its way to the view.
                QMetaObject::invokeMethod(
                    &ImageLoader::instance(),
                    [decode, picture = std::move(picture)] {
                        decode->waiting.reset();
                        if (!decode->decoded.isCompleted())
                            decode->decoded.complete(picture);
                    },
                    Qt::QueuedConnection);
            });
        });
    co_return co_await decode->decoded;
}

QCoro::Task<> decodeAndDeliver(QByteArray bytes, bool svg, DecodeTarget target, QPointer<QObject> context,
                               ImageLoader::Callback done, bool fromCache)
{
    if (!context)
        co_return;
    const auto decode = std::make_shared<LoaderDecode>();
    const QMetaObject::Connection watch =
        QObject::connect(context.data(), &QObject::destroyed, &ImageLoader::instance(), [decode] {
            decode->gone = true;
            if (decode->waiting && DecodeBudget::program().withdraw(*decode->waiting)) {
                decode->waiting.reset();
                decode->decoded.complete(std::nullopt);
            }
        });
    // Let go of the view when the decode ends, whichever way.
    const auto unwatch = qScopeGuard([watch] { QObject::disconnect(watch); });
    QFuture<std::shared_ptr<const PreparedDecode>> measuring =
        QtConcurrent::run(&measurers(), [bytes = std::move(bytes), svg, target, decode] {
            return std::make_shared<const PreparedDecode>(
                decode->gone ? PreparedDecode{} : prepareDecode(bytes, svg, target));
        });
    const std::shared_ptr<const PreparedDecode> prepared = co_await measuring;
    std::optional<DecodedPicture> picture = DecodedPicture{};
    if (prepared->ok && !decode->gone) {
        auto decoding = decodeInTurn(prepared, decode);
        picture = co_await std::move(decoding);
    }
    // A view's own pointer is cleared only after its `destroyed`, in which this may resume.
    if (!picture || !context || decode->gone)
        co_return;
    const QImage image = std::move(picture->image);
    done(ImageLoader::Result{image, !image.isNull(), fromCache, picture->natural, prepared->svg});
}

} // namespace

QSize decodedPictureSize(QSize natural, const DecodeTarget &target, bool scalable)
{
    if (natural.isEmpty())
        return natural;
    const QSizeF own(natural);
    QSizeF shown = own;
    const auto bound = [](qreal side) { return std::isfinite(side) && side > 0 ? side : 0; };
    const QSizeF box(bound(target.box.width()), bound(target.box.height()));
    switch (target.fit) {
    case DecodeTarget::Fit::column:
        if (box.width() > 0 && shown.width() > box.width())
            shown = QSizeF(box.width(), own.height() * box.width() / own.width());
        break;
    case DecodeTarget::Fit::contain:
    case DecodeTarget::Fit::cover: {
        // A side the box leaves open takes the other side's scale.
        const qreal across = box.width() > 0 ? box.width() / own.width() : 0;
        const qreal down = box.height() > 0 ? box.height() / own.height() : 0;
        qreal scale = 1;
        if (across > 0 && down > 0)
            scale = target.fit == DecodeTarget::Fit::cover ? std::max(across, down) : std::min(across, down);
        else if (across > 0 || down > 0)
            scale = std::max(across, down);
        shown = own * scale;
        break;
    }
    }
    QSizeF pixels = shown * (std::isfinite(target.ratio) && target.ratio > 0 ? target.ratio : 1);
    // Pixels beyond the picture's own add nothing; a drawing is drawn at whatever size it is shown.
    if (!scalable && pixels.width() > own.width())
        pixels = own;
    const qreal side = ImageLoader::maxSide;
    if (pixels.width() > side || pixels.height() > side)
        pixels.scale(side, side, Qt::KeepAspectRatio);
    return QSize(std::max(1, int(std::lround(pixels.width()))), std::max(1, int(std::lround(pixels.height()))));
}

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

QImage ImageLoader::decode(const QByteArray &bytes, bool svg, const DecodeTarget &target)
{
    const PreparedDecode prepared = prepareDecode(bytes, svg, target);
    if (!prepared.ok)
        return {};
    DecodeBudget::Reservation reservation = DecodeBudget::program().reserve(prepared.bytes);
    QSize natural;
    return finishDecode(prepared, reservation, natural);
}

void ImageLoader::load(const QString &url, const HttpHeaders &headers, const DecodeTarget &target, QObject *context,
                       Callback done, Progress progress)
{
    QPointer<QObject> guard(context);
    if (url.startsWith(QLatin1String("data:"), Qt::CaseInsensitive)) {
        const std::optional<QByteArray> bytes = dataUrlBytes(url);
        if (!bytes) {
            done(Result{});
            return;
        }
        decodeAndDeliver(*bytes, isSvgDataUrl(url), target, guard, std::move(done), false);
        return;
    }
    if (!isLoadableImageSource(url)) {
        done(Result{});
        return;
    }
    loadThroughCache(url, headers, target, guard, std::move(done), std::move(progress));
}

QCoro::Task<> ImageLoader::loadThroughCache(QString url, HttpHeaders headers, DecodeTarget target,
                                            QPointer<QObject> context, Callback done, Progress progress)
{
    std::optional<PrivateDiskCache::Entry> stored = co_await m_cache->find(QUrl(url));
    if (!context)
        co_return;
    const bool hadCopy = stored.has_value();
    if (stored) {
        decodeAndDeliver(stored->body, isSvgAddress(url), target, context, done, true);
        if (stored->expires.isValid() && stored->expires > QDateTime::currentDateTimeUtc())
            co_return;
    }
    download(url, headers, target, context, std::move(done), std::move(progress), hadCopy);
}

void ImageLoader::download(const QString &url, const HttpHeaders &headers, const DecodeTarget &target,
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
    connect(reply, &QNetworkReply::finished, this, [this, reply, url, target, context, done, hadCopy] {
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
        decodeAndDeliver(bytes, isSvgAddress(url), target, context, done, false);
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
    m_image = QImage();
    if (m_url.trimmed().isEmpty()) {
        m_loadContext = std::make_unique<QObject>();
        setState(State::failed);
        return;
    }
    setState(State::loading);
    load();
}

DecodeTarget NetworkImage::decodeTarget() const
{
    // Until a layout gives it its size, a picture is taken at its own.
    if (!testAttribute(Qt::WA_Resized) || size().isEmpty())
        return DecodeTarget(DecodeTarget::Fit::column, QSizeF(), devicePixelRatioF());
    return DecodeTarget(m_fit == Fit::contain ? DecodeTarget::Fit::contain : DecodeTarget::Fit::cover,
                        QSizeF(size()), devicePixelRatioF());
}

bool NetworkImage::needsSharperCopy() const
{
    if (m_state != State::loaded || m_image.isNull() || m_natural.isEmpty())
        return false;
    const QSize wanted = decodedPictureSize(m_natural, decodeTarget(), m_scalable);
    return wanted.width() > m_image.width() || wanted.height() > m_image.height();
}

void NetworkImage::load()
{
    m_loadContext = std::make_unique<QObject>();
    QPointer<NetworkImage> self(this);
    ImageLoader::instance().load(m_url, m_headers, decodeTarget(), m_loadContext.get(),
                                 [self](const ImageLoader::Result &result) {
                                     if (!self)
                                         return;
                                     if (result.ok) {
                                         self->m_image = result.image;
                                         self->m_natural = result.natural;
                                         self->m_scalable = result.scalable;
                                         self->setState(State::loaded);
                                         self->update();
                                         // Resized while it was on its way.
                                         if (self->needsSharperCopy())
                                             self->load();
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
    // Shown larger than it was decoded for: decoded again, the copy there shown meanwhile.
    if (needsSharperCopy())
        load();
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

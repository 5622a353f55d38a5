#pragma once

#include "common/html_content.h"

#include <QCoro/QCoroTask>
#include <QImage>
#include <QNetworkAccessManager>
#include <QObject>
#include <QPointer>
#include <QSize>
#include <QSizeF>
#include <QString>
#include <QWidget>
#include <algorithm>
#include <condition_variable>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

class PrivateDiskCache;
class QNetworkReply;

// What the pictures being decoded at once may hold, all of them together: a decode reserves the bytes its
// decoded pixels will take before it decodes, and waits while the others hold too much. A request that fits
// beside what is held goes at once, ahead of earlier ones that do not fit, so a small picture does not wait
// for big ones; but a waiting request lets later ones pass only until they add up to the whole budget.
// After that the later ones wait behind it, and it goes as soon as the decodes already running leave it
// room, so a big picture is never starved by a stream of small ones. Among those that may go, the order
// asked. reserve() blocks the thread that calls it, never the one that asked for the picture (the picture
// loader decodes on threads of its own); reserveLater() waits without a thread and can be withdrawn.
// Thread-safe.
class DecodeBudget
{
  public:
    // The program's budget.
    static constexpr qint64 programBytes = 256LL * 1024 * 1024;
    static DecodeBudget &program();

    explicit DecodeBudget(qint64 capacity) : m_capacity(capacity) {}
    DecodeBudget(const DecodeBudget &) = delete;
    DecodeBudget &operator=(const DecodeBudget &) = delete;

    // Bytes held until it goes.
    class Reservation
    {
      public:
        Reservation() = default;
        Reservation(Reservation &&other) noexcept;
        Reservation &operator=(Reservation &&other) noexcept;
        ~Reservation();
        // Gives back what is held beyond `bytes`.
        void shrinkTo(qint64 bytes);
        qint64 bytes() const { return m_bytes; }

      private:
        friend class DecodeBudget;
        Reservation(DecodeBudget *budget, qint64 bytes) : m_budget(budget), m_bytes(bytes) {}
        DecodeBudget *m_budget = nullptr;
        qint64 m_bytes = 0;
    };

    // Waits until `bytes` (at most the whole budget) may go, as the class comment says.
    Reservation reserve(qint64 bytes);
    using Grant = std::function<void(Reservation)>;
    // As reserve(), without waiting: `granted` is called once with the reservation when the request may go
    // (at once when it may go now), on the thread that made room for it, outside the budget's lock. Gives
    // the request's number for withdraw().
    quint64 reserveLater(qint64 bytes, Grant granted);
    // Withdraws a request of reserveLater() that still waits: it is never granted. False when it no longer
    // waits.
    bool withdraw(quint64 request);

    struct State
    {
        qint64 held = 0;
        // Requests waiting their turn.
        int waiting = 0;
    };
    State state() const;
    // Called with the state after every change, while the budget's lock is held (so it must not call
    // back into the budget). Empty to stop.
    void setObserver(std::function<void(State)> observer);

  private:
    struct Request
    {
        quint64 number = 0;
        qint64 bytes = 0;
        // What later requests took while this one waited.
        qint64 passedBy = 0;
        // Empty for reserve(), whose caller waits for `granted`.
        Grant grant{};
        bool granted = false;
    };
    using Granted = std::vector<std::pair<Grant, Reservation>>;

    // With the lock held: adds `request` to the waiting ones and lets go those that may.
    Granted ask(std::shared_ptr<Request> request);
    // With the lock held: lets go the waiting requests that may go now, and reports the state. The grants
    // of reserveLater() are handed back, to be called once the lock is released.
    Granted admit();
    static void hand(Granted granted);
    void release(qint64 bytes);
    void changed();

    const qint64 m_capacity;
    mutable std::mutex m_mutex;
    std::condition_variable m_turn;
    qint64 m_held = 0;
    // In the order asked.
    std::list<std::shared_ptr<Request>> m_waiting;
    quint64 m_nextRequest = 0;
    std::function<void(State)> m_observer;
};

// Where a picture is shown, which decides the pixels it is decoded at: a picture's own size is its size in
// logical pixels (a drawing's is the size it names), and it is drawn at the screen's device pixel ratio, so
// that it has the same size at every scale and is sharp at each.
struct DecodeTarget
{
    enum class Fit {
        // In a column of text: its own size, made smaller to the box's width where it is wider.
        column,
        // Whole inside the box, made larger or smaller to fit it.
        contain,
        // Filling the box, made larger or smaller to cover it (the rest is cut off or stretched).
        cover,
    };
    // A width in device pixels alone: the picture no wider than that, at its own size otherwise (0: its
    // own size always).
    DecodeTarget(int deviceWidth = 0) : box(std::max(0, deviceWidth), 0) {}
    DecodeTarget(Fit fit, QSizeF box, qreal ratio) : fit(fit), box(box), ratio(ratio) {}

    Fit fit = Fit::column;
    // Logical pixels; a side of 0 or less bounds nothing.
    QSizeF box;
    // Device pixels per logical pixel.
    qreal ratio = 1;
};

// The pixels a picture of `natural` size is decoded at for `target`: the size it is shown at times the
// device pixel ratio, no side over ImageLoader::maxSide. A picture that is not `scalable` (one of pixels,
// not a drawing) is never decoded larger than its own size: that adds no detail, only memory.
QSize decodedPictureSize(QSize natural, const DecodeTarget &target, bool scalable);

// Images from the network for every view, through one disk cache.
//
//     auto *cover = new NetworkImage(parent);
//     cover->setFit(NetworkImage::Fit::cover);
//     cover->setCornerRadius(8);
//     cover->setFallback(new QLabel(...));       // shown while there is no image, and when it fails
//     cover->setSource(QStringLiteral("https://host/banner.png"));
//
// Limits: the disk cache holds at most 100 MiB; a body over 10 MiB is abandoned; an image with a side
// over 4096 pixels is refused; images are decoded at most at the shown size × device ratio; data: URLs
// up to 1 MiB. Pictures inside a drawing are kept only in formats whose header gives the decoded size
// (PNG, JPEG, GIF, WebP) and only when they decode to that size; they are held to the same side and, all
// of them together, to the pixels of one picture of the largest size; past that they are left out. A
// decoded picture whose size is not the one its header gave is refused. Every decode holds its pixels
// within DecodeBudget::program(). Only absolute http and https addresses with a host and data: URLs load;
// requests carry no panel credentials. A file name ending in ".svg" is drawn as SVG.
class ImageLoader : public QObject
{
    Q_OBJECT

  public:
    static constexpr qint64 diskCacheBytes = 100LL * 1024 * 1024;
    static constexpr qint64 maxBodyBytes = 10LL * 1024 * 1024;
    static constexpr qint64 maxDataUrlBytes = 1024LL * 1024;
    static constexpr int maxSide = 4096;
    // What the pictures inside one drawing (those inside its drawings included) may hold together.
    static constexpr qint64 maxDrawingPixels = qint64(maxSide) * maxSide;

    struct Result
    {
        QImage image;
        // False: no image (bad address, network error, undecodable or over a limit).
        bool ok = false;
        // From the disk cache, before any refresh.
        bool fromCache = false;
        // The picture's own size (see DecodeTarget), whatever it was decoded at, and whether it is a
        // drawing, which is decoded again, sharp, at any larger size.
        QSize natural{};
        bool scalable = false;
    };
    using Callback = std::function<void(const Result &)>;
    // Bytes of the body received so far and its announced length (only called while the length is known).
    using Progress = std::function<void(qint64 received, qint64 total)>;

    static ImageLoader &instance();

    // Calls `done` on this thread once with the image, or twice when a stale cached copy is shown first
    // and a refresh follows (a failed refresh after a cached copy is not reported), decoded for `target`.
    // `progress` follows a download from the network. Nothing is called once `context` is gone, and a
    // decode for it not yet begun is dropped: one waiting for the budget leaves it, and is never run.
    void load(const QString &url, const HttpHeaders &headers, const DecodeTarget &target, QObject *context,
              Callback done, Progress progress = {});

    // Decodes bytes within the limits; `svg` draws them as SVG. Thread-safe; may wait for the budget.
    static QImage decode(const QByteArray &bytes, bool svg, const DecodeTarget &target);
    // An SVG drawing as the renderer may read it: every picture that is not inline data, every reference
    // that does not point into the drawing itself, scripts, foreign objects, the document type, comments
    // and processing instructions left out, and the inline pictures past the limits above (drawings
    // inside it among them). Empty for text that is no XML, and for a compressed drawing.
    static std::optional<QByteArray> selfContainedSvg(const QByteArray &bytes);

    PrivateDiskCache *cache() const { return m_cache; }

  private:
    ImageLoader();
    // The copy on disk first, when there is one; the network when there is none or it has expired.
    QCoro::Task<> loadThroughCache(QString url, HttpHeaders headers, DecodeTarget target,
                                   QPointer<QObject> context, Callback done, Progress progress);
    void download(const QString &url, const HttpHeaders &headers, const DecodeTarget &target, QPointer<QObject> context,
                  Callback done, Progress progress, bool hadCopy);

    QNetworkAccessManager m_network;
    PrivateDiskCache *m_cache = nullptr;
};

// One image shown from an address (see ImageLoader), with a fallback view while none is available. The
// address is loaded when set; setting the same one again does nothing, retry() loads it again.
class NetworkImage : public QWidget
{
    Q_OBJECT

  public:
    // contain: whole, centred; cover: fills the box, cropped; fill: stretched to the box.
    enum class Fit { contain, cover, fill };
    enum class State { empty, loading, loaded, failed };
    Q_ENUM(State)

    explicit NetworkImage(QWidget *parent = nullptr);
    ~NetworkImage() override;

    void setSource(const QString &url, const HttpHeaders &headers = {});
    QString source() const { return m_url; }
    void retry();
    void setFit(Fit fit);
    void setCornerRadius(qreal radius);
    // Owned; shown while the state is not loaded. Null for none.
    void setFallback(QWidget *fallback);
    QWidget *fallback() const { return m_fallback; }

    State state() const { return m_state; }
    QImage image() const { return m_image; }

  Q_SIGNALS:
    void stateChanged(NetworkImage::State state);

  protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

  private:
    void setState(State state);
    // Shows the loading state and loads the address.
    void start();
    // Loads the address for the size shown now; what is shown stays until the answer replaces it.
    void load();
    DecodeTarget decodeTarget() const;
    // Whether the picture shown was decoded for a smaller size than it is shown at now.
    bool needsSharperCopy() const;

    QString m_url;
    HttpHeaders m_headers;
    Fit m_fit = Fit::contain;
    qreal m_radius = 0;
    QImage m_image;
    QSize m_natural;
    bool m_scalable = false;
    State m_state = State::empty;
    QWidget *m_fallback = nullptr;
    // Replaced on every load, so answers of an earlier load are dropped.
    std::unique_ptr<QObject> m_loadContext;
};

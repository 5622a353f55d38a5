// Hostile panel bodies through the real rich view (and the image decoder), with the kernel reporting every
// opening of the files they name: nothing local may be opened, whatever the markup says.
#include "common/html_content.h"
#include "support/hostile_pictures.h"
#include "widgets/elided_label.h"
#include "widgets/network_image.h"
#include "widgets/rich_html_view.h"

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QTextDocument>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <sys/inotify.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

using namespace Qt::Literals::StringLiterals;
using testsupport::iconHolding;

namespace {

// Every opening or reading of a file in one folder (the folder's own listing included), as the kernel
// reports it: no timing, no access times.
class FileAccessWatch
{
  public:
    explicit FileAccessWatch(const QString &folder)
    {
        m_fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (m_fd >= 0)
            m_watch = inotify_add_watch(m_fd, QFile::encodeName(folder).constData(), IN_OPEN | IN_ACCESS);
    }
    ~FileAccessWatch()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    bool isWatching() const { return m_fd >= 0 && m_watch >= 0; }
    // The names opened or read since the last call ("." for the folder itself).
    QStringList take()
    {
        QStringList names;
        alignas(inotify_event) char buffer[8192];
        for (;;) {
            const ssize_t length = ::read(m_fd, buffer, sizeof buffer);
            if (length <= 0)
                break;
            for (ssize_t at = 0; at < length;) {
                const auto *event = reinterpret_cast<const inotify_event *>(buffer + at);
                names.append(event->len > 0 ? QFile::decodeName(event->name) : u"."_s);
                at += ssize_t(sizeof(inotify_event) + event->len);
            }
        }
        return names;
    }

  private:
    int m_fd = -1;
    int m_watch = -1;
};

void pump(int ms)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms)
        QApplication::processEvents(QEventLoop::AllEvents, 10);
}

bool waitFor(const std::function<bool()> &done, int ms = 20000)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > ms)
            return false;
        QApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

QString base64(const QString &text)
{
    return QString::fromLatin1(text.toUtf8().toBase64());
}

class HostileBodies : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        for (const char *name : {"secret.png", "secret.css", "secret.svg", "secret.html"}) {
            QFile file(folder.filePath(QString::fromLatin1(name)));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            // A real picture: a reader that got this far would show it.
            file.write(QByteArray::fromBase64("iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg=="));
        }
        // Relative names resolve against the working folder.
        previous = QDir::currentPath();
        QDir::setCurrent(folder.path());
    }
    void TearDown() override { QDir::setCurrent(previous); }

    QString path(const char *name) const { return folder.filePath(QString::fromLatin1(name)); }

    // A drawing that names a local picture, and one that names it relatively.
    QString svgNaming(const QString &href) const
    {
        return u"<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" "
               "width=\"20\" height=\"20\"><rect width=\"20\" height=\"20\" fill=\"red\"/>"
               "<image x=\"0\" y=\"0\" width=\"20\" height=\"20\" xlink:href=\""_s +
               href + u"\"/><use xlink:href=\""_s + href + u"#a\"/></svg>"_s;
    }

    // A drawing whose only picture is `inner`, a drawing of its own (inline, base64).
    static QString svgHolding(const QString &inner, const QString &type = u"image/svg+xml"_s)
    {
        return u"<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" "
               "width=\"20\" height=\"20\"><image x=\"0\" y=\"0\" width=\"20\" height=\"20\" "
               "xlink:href=\"data:"_s +
               type + u";base64,"_s + base64(inner) + u"\"/></svg>"_s;
    }
    // A drawing that names a local style sheet in a processing instruction, and a local picture.
    QString svgWithStyleSheet() const
    {
        return u"<?xml version=\"1.0\"?><?xml-stylesheet type=\"text/css\" href=\""_s + path("secret.css") +
               u"\"?>"_s + svgNaming(path("secret.png"));
    }

    QTemporaryDir folder;
    QString previous;
};

TEST_F(HostileBodies, NoBodyOpensALocalFileInTheRichView)
{
    const QString abs = path("secret.png");
    const QString svgAbs = svgNaming(abs);
    const QString svgRel = svgNaming(u"secret.png"_s);
    const struct
    {
        const char *name;
        QString body;
    } bodies[] = {
        {"table background", u"<table background=\""_s + abs + u"\"><tr><td>a</td></tr></table>"_s},
        {"cell background as a file address",
         u"<table><tr><td background=\"file://"_s + abs + u"\">a</td></tr></table>"_s},
        {"header cell background, relative", u"<table><tr><th background=\"secret.png\">a</th></tr></table>"_s},
        {"body background", u"<html><body background=\""_s + abs + u"\"><p>a</p></body></html>"_s},
        {"background-image in a style", u"<p style=\"background-image: url("_s + abs + u")\">a</p>"_s},
        {"background shorthand, relative", u"<div style=\"background: url('secret.png')\">a</div><p>b</p>"_s},
        {"url spelt with a reference", u"<p style=\"background-image:u&#114;l("_s + abs + u")\">a</p>"_s},
        {"url spelt with an escape", u"<p style=\"background-image:\\75 rl("_s + abs + u")\">a</p>"_s},
        {"list picture", u"<ul style=\"list-style-image: url("_s + abs + u")\"><li>a</li></ul>"_s},
        {"image sources", u"<p>a</p><img src=\""_s + abs + u"\"><img src=\"file://"_s + abs +
                              u"\"><img src=\"secret.png\" width=\"10\" height=\"10\">"_s},
        {"markdown images", u"# T\n\n![a]("_s + abs + u")\n\n![b](secret.png)\n"_s},
        {"style sheets", u"<link rel=\"stylesheet\" href=\""_s + path("secret.css") +
                             u"\"><style>@import url("_s + path("secret.css") + u");</style><p>a</p>"_s},
        {"drawing naming a local picture", u"<p>a</p><img src=\"data:image/svg+xml;base64,"_s + base64(svgAbs) +
                                               u"\">"_s},
        {"drawing naming a relative picture",
         u"<p>a</p><img src=\"data:image/svg+xml;base64,"_s + base64(svgRel) + u"\">"_s},
        {"drawing under a picture's type",
         u"<p>a</p><img src=\"data:image/png;base64,"_s + base64(svgAbs) + u"\">"_s},
        {"drawing holding a drawing that names local files",
         u"<p>a</p><img src=\"data:image/svg+xml;base64,"_s + base64(svgHolding(svgWithStyleSheet())) +
             u"\">"_s},
        {"drawing holding a drawing under a picture's type that names a relative picture",
         u"<p>a</p><img src=\"data:image/svg+xml;base64,"_s + base64(svgHolding(svgRel, u"image/png"_s)) +
             u"\">"_s},
        {"markdown drawing holding drawings three deep",
         u"![a](data:image/svg+xml;base64,"_s + base64(svgHolding(svgHolding(svgWithStyleSheet()))) +
             u")\n"_s},
        {"background deep inside quotes",
         QString(u"<blockquote>"_s).repeated(200) + u"<table><tr><td background=\""_s + abs +
             u"\">a</td></tr></table>"_s + QString(u"</blockquote>"_s).repeated(200)},
    };
    FileAccessWatch watch(folder.path());
    ASSERT_TRUE(watch.isWatching());
    for (const auto &body : bodies) {
        for (const RichHtmlView::Flavor flavor : {RichHtmlView::Flavor::document, RichHtmlView::Flavor::notice}) {
            SCOPED_TRACE(std::string(body.name) + (flavor == RichHtmlView::Flavor::notice ? " (notice)" : ""));
            RichHtmlView view(flavor);
            view.resize(500, 600);
            view.show();
            bool complete = false;
            QObject::connect(&view, &RichHtmlView::contentComplete, &view, [&] { complete = true; });
            view.setContent(body.body);
            ASSERT_TRUE(waitFor([&] { return complete; }));
            // Every picture answered (the drawings are decoded on a worker), then laid out and drawn.
            ASSERT_TRUE(waitFor([&] {
                for (const auto &image : view.images())
                    if (image.state == RichHtmlView::ImageState::loading)
                        return false;
                return true;
            }));
            pump(50);
            view.document()->size();
            (void)view.grab();
            // The prepared HTML shown at once goes the same way.
            view.setPreparedHtml(RichHtmlView::prepare(flavor, body.body));
            (void)view.grab();
            EXPECT_EQ(watch.take(), QStringList());
        }
    }
    // The watch sees an opening when there is one.
    QFile opened(abs);
    ASSERT_TRUE(opened.open(QIODevice::ReadOnly));
    opened.readAll();
    EXPECT_TRUE(watch.take().contains(u"secret.png"_s));
}

TEST_F(HostileBodies, DrawingsAreDecodedWithoutWhatTheyNameOutside)
{
    FileAccessWatch watch(folder.path());
    ASSERT_TRUE(watch.isWatching());
    const struct
    {
        QString svg;
        // The red square is drawn: not for a drawing inside a drawing, which is left out.
        bool red;
    } drawings[] = {
        {svgNaming(path("secret.png")), true},
        {svgNaming(u"secret.png"_s), true},
        {svgNaming(u"file://"_s + path("secret.svg")), true},
        {svgHolding(svgWithStyleSheet()), false},
        {svgHolding(svgHolding(svgNaming(u"secret.png"_s)), u"image/png"_s), false},
    };
    for (const auto &drawing : drawings) {
        const QByteArray bytes = drawing.svg.toUtf8();
        // As a drawing, and under a picture's name: the named file is not read.
        for (const bool asSvg : {true, false}) {
            const QImage image = ImageLoader::decode(bytes, asSvg, 20);
            ASSERT_FALSE(image.isNull()) << asSvg;
            EXPECT_EQ(image.pixelColor(10, 10), drawing.red ? QColor(Qt::red) : QColor(Qt::transparent))
                << asSvg;
        }
    }
    EXPECT_EQ(watch.take(), QStringList());

    const QString png =
        u"iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg=="_s;
    const struct
    {
        const char *name;
        QString svg;
        bool drawn;
        QStringList kept;
        QStringList gone;
    } cases[] = {
        {"inline picture kept",
         u"<svg xmlns=\"http://www.w3.org/2000/svg\"><image href=\"data:image/png;base64,"_s + png +
             u"\"/></svg>"_s,
         true,
         {u"data:image/png;base64,"_s + png},
         {}},
        {"inline data no reader knows left out",
         u"<svg xmlns=\"http://www.w3.org/2000/svg\"><image href=\"data:image/png;base64,AA==\"/><rect/></svg>"_s,
         true,
         {u"<rect"_s},
         {u"<image"_s}},

        {"outside picture and reference left out",
         u"<svg xmlns=\"http://www.w3.org/2000/svg\"><image href=\"/etc/x.png\"><title>t</title></image>"
         "<use href=\"other.svg#a\"/><use href=\"#b\"/><rect fill=\"url(#g)\" stroke=\"url(/x.svg#g)\"/></svg>"_s,
         true,
         {u"#b"_s, u"url(#g)"_s},
         {u"/etc/x.png"_s, u"other.svg"_s, u"/x.svg"_s, u"<title"_s}},
        {"style with imports and outside pictures",
         u"<svg xmlns=\"http://www.w3.org/2000/svg\"><style>@import url(/a.css); rect { fill: red }</style>"
         "<rect style=\"fill:url(/p.png)\"/></svg>"_s,
         true,
         {u"<rect"_s},
         {u"/a.css"_s, u"/p.png"_s}},
        {"document type with entities",
         u"<!DOCTYPE svg [<!ENTITY x SYSTEM \"file:///etc/passwd\">]><svg "
         u"xmlns=\"http://www.w3.org/2000/svg\">"
         "<text>&x;</text></svg>"_s,
         true,
         {u"<text"_s},
         {u"passwd"_s, u"ENTITY"_s}},
        {"scripts and foreign objects",
         u"<svg "
         u"xmlns=\"http://www.w3.org/2000/svg\"><script>x()</script><foreignObject><p>a</p></foreignObject>"
         "<circle r=\"1\"/></svg>"_s,
         true,
         {u"<circle"_s},
         {u"x()"_s, u"<p"_s}},
        {"not XML", u"<svg><rect></svg>"_s, false, {}, {}},
    };
    for (const auto &c : cases) {
        const std::optional<QByteArray> out = ImageLoader::selfContainedSvg(c.svg.toUtf8());
        ASSERT_EQ(out.has_value(), c.drawn) << c.name;
        if (!out)
            continue;
        const QString text = QString::fromUtf8(*out);
        for (const QString &kept : c.kept)
            EXPECT_TRUE(text.contains(kept)) << c.name << ": " << text.toStdString();
        for (const QString &gone : c.gone)
            EXPECT_FALSE(text.contains(gone)) << c.name << ": " << text.toStdString();
    }
    // A compressed drawing is not looked into, so not drawn.
    EXPECT_FALSE(ImageLoader::selfContainedSvg(qCompress(QByteArray("<svg/>")).prepend("\x1f\x8b")).has_value());
}

// A red picture of `width` x `height` whose file takes next to nothing (one bit a pixel), inline.
QString redPng(int width, int height)
{
    QImage image(width, height, QImage::Format_Mono);
    image.setColorTable({qRgb(255, 0, 0), qRgb(255, 0, 0)});
    image.fill(0);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return u"data:image/png;base64,"_s + QString::fromLatin1(bytes.toBase64());
}

// A drawing of `width` x `height` holding the pictures, each an <image> named by its place ("p0", ...).
QString drawingOf(int width, int height, const QStringList &pictures)
{
    QString svg = u"<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" "
                  "width=\"%1\" height=\"%2\">"_s.arg(width)
                      .arg(height);
    for (qsizetype i = 0; i < pictures.size(); ++i)
        svg +=
            u"<image id=\"p%1\" width=\"20\" height=\"20\" xlink:href=\"%2\"/>"_s.arg(i).arg(pictures.at(i));
    return svg + u"</svg>"_s;
}

QString inlineDrawing(int width, int height, const QStringList &pictures = {})
{
    return u"data:image/svg+xml;base64,"_s + base64(drawingOf(width, height, pictures));
}

// The renderer decodes every picture of a drawing while it reads it: each is held to the side limit by its
// header, and all of them together to one budget of pixels; past it they are left out.
TEST(DrawingPictures, NestedPicturesKeepTheSideLimitAndShareOneBudget)
{
    const int side = ImageLoader::maxSide;
    ASSERT_EQ(ImageLoader::maxDrawingPixels, qint64(side) * side);
    const struct
    {
        const char *name;
        QStringList pictures;
        QList<bool> kept;
    } cases[] = {
        {"one picture of the largest size", {redPng(side, side)}, {true}},
        {"sides over the limit",
         {redPng(side + 1, 1), redPng(1, side + 1), redPng(5600, 5600)},
         {false, false, false}},
        {"the budget spent by two halves",
         {redPng(side, side / 2), redPng(side, side / 2), redPng(1, 1)},
         {true, true, false}},
        {"one past the budget left out, a smaller one after it still fits",
         {redPng(side, side - 2), redPng(side, 3), redPng(side, 2)},
         {true, false, true}},
        {"drawings inside are left out and spend nothing",
         {inlineDrawing(side, side), inlineDrawing(20, 20, {redPng(side, side)}), redPng(side, side)},
         {false, false, true}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<QByteArray> out =
            ImageLoader::selfContainedSvg(drawingOf(20, 20, c.pictures).toUtf8());
        ASSERT_TRUE(out.has_value());
        const QString text = QString::fromUtf8(*out);
        for (qsizetype i = 0; i < c.kept.size(); ++i)
            EXPECT_EQ(text.contains(u"id=\"p%1\""_s.arg(i)), c.kept.at(i)) << "picture " << i;
    }
    // What is kept is drawn.
    const QImage drawn = ImageLoader::decode(drawingOf(20, 20, {redPng(side, side)}).toUtf8(), true, 20);
    ASSERT_FALSE(drawn.isNull());
    EXPECT_EQ(drawn.pixelColor(10, 10), QColor(Qt::red));
}

QByteArray encoded(const QImage &image, const char *format)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

QString inlinePicture(const QByteArray &bytes, const QString &type = u"image/png"_s)
{
    return u"data:"_s + type + u";base64,"_s + QString::fromLatin1(bytes.toBase64());
}

// A picture inside a drawing is kept only in a format whose header gives the size it decodes to, and only
// when it decodes to that size: an icon file names a size of its own for the picture it holds.
TEST(DrawingPictures, NestedPicturesOnlyInFormatsWhoseHeaderGivesTheDecodedSize)
{
    QImage large(5600, 5600, QImage::Format_Mono);
    large.fill(0);
    QImage small(8, 8, QImage::Format_RGB32);
    small.fill(Qt::red);
    QImage noise(64, 64, QImage::Format_RGB32);
    for (int y = 0; y < noise.height(); ++y)
        for (int x = 0; x < noise.width(); ++x)
            noise.setPixel(x, y, qRgb((x * 37 + y * 11) % 256, (x * y) % 256, (x + y * 91) % 256));
    const QByteArray noisePng = encoded(noise, "PNG");
    const QByteArray smallPng = encoded(small, "PNG");
    const struct
    {
        const char *name;
        QString picture;
        bool kept;
    } cases[] = {
        {"an icon file saying 1 x 1, holding a 5600 x 5600 PNG",
         inlinePicture(iconHolding(encoded(large, "PNG"))), false},
        {"an icon file holding a small PNG", inlinePicture(iconHolding(smallPng), u"image/x-icon"_s), false},
        {"a bitmap", inlinePicture(encoded(small, "BMP"), u"image/bmp"_s), false},
        {"a PNG that decodes to less than its header says (cut short)",
         inlinePicture(noisePng.left(noisePng.size() / 2)), false},
        {"a PNG", inlinePicture(smallPng), true},
        {"a JPEG", inlinePicture(encoded(small, "JPEG"), u"image/jpeg"_s), true},
        {"a GIF named as a PNG",
         inlinePicture(
             QByteArray::fromBase64("R0lGODlhAQABAIAAAP///wAAACH5BAEAAAAALAAAAAABAAEAAAICRAEAOw==")),
         true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<QByteArray> out =
            ImageLoader::selfContainedSvg(drawingOf(20, 20, {c.picture}).toUtf8());
        ASSERT_TRUE(out.has_value());
        EXPECT_EQ(QString::fromUtf8(*out).contains(u"id=\"p0\""_s), c.kept);
    }
    // Shown as a picture of its own, what an icon file holds is refused when it is not the size named.
    EXPECT_TRUE(ImageLoader::decode(iconHolding(encoded(large, "PNG")), false, 0).isNull());
}

// A budget of 4: what is held never passes it. A request that fits beside what is held goes at once,
// ahead of an earlier one that does not fit, which goes when there is room for it.
TEST(DecodeBudget, HoldsAtMostItsCapacityAndLetsWhatFitsGoFirst)
{
    DecodeBudget budget(4);
    std::mutex mutex;
    DecodeBudget::State last;
    qint64 mostHeld = 0;
    budget.setObserver([&](DecodeBudget::State state) {
        std::lock_guard lock(mutex);
        last = state;
        mostHeld = std::max(mostHeld, state.held);
    });
    const auto now = [&] {
        std::lock_guard lock(mutex);
        return last;
    };
    std::optional<DecodeBudget::Reservation> three = budget.reserve(3);
    std::vector<int> served;
    std::optional<DecodeBudget::Reservation> large;
    std::thread first([&] {
        large = budget.reserve(40); // more than the budget: the whole of it
        std::lock_guard lock(mutex);
        served.push_back(4);
    });
    ASSERT_TRUE(waitFor([&] { return now().waiting == 1; }));
    // 1 fits beside the 3 held: it does not wait for the 4 asked first.
    std::optional<DecodeBudget::Reservation> small = budget.reserve(1);
    {
        std::lock_guard lock(mutex);
        served.push_back(1);
    }
    EXPECT_EQ(now().held, 4);
    EXPECT_EQ(now().waiting, 1);
    three.reset();
    EXPECT_EQ(now().waiting, 1);
    small.reset();
    first.join();
    EXPECT_EQ(served, (std::vector<int>{1, 4}));
    EXPECT_EQ(now().held, 4);
    large->shrinkTo(0);
    EXPECT_EQ(now().held, 0);
    EXPECT_EQ(mostHeld, 4);
    budget.setObserver({});
}

// A request that does not fit lets later ones pass only until they add up to the whole budget; after that
// they wait behind it, and it goes as soon as what ran before it leaves it room. One withdrawn while it
// waits is never granted.
TEST(DecodeBudget, ABigRequestIsPassedOnlyUntilTheWholeBudgetHasGoneBy)
{
    DecodeBudget budget(4);
    std::vector<std::string> served;
    std::vector<DecodeBudget::Reservation> held;
    const auto ask = [&](std::string name, qint64 bytes) {
        return budget.reserveLater(bytes, [&served, &held, name](DecodeBudget::Reservation granted) {
            served.push_back(name);
            held.push_back(std::move(granted));
        });
    };
    // Gives back what the granted ones hold (which may grant others).
    const auto finish = [&held] {
        std::vector<DecodeBudget::Reservation> finished = std::exchange(held, {});
        finished.clear();
    };
    std::optional<DecodeBudget::Reservation> running = budget.reserve(2);
    ask("big", 4);
    // Each fits beside the 2 running and is done before the next: 1 + 1 + 2 pass the big one.
    for (const auto &[name, bytes] : {std::pair{"a", 1}, {"b", 1}, {"c", 2}}) {
        ask(name, bytes);
        finish();
    }
    ask("d", 1);
    const quint64 withdrawn = ask("e", 1);
    EXPECT_EQ(served, (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(budget.state().waiting, 3);
    EXPECT_TRUE(budget.withdraw(withdrawn));
    EXPECT_FALSE(budget.withdraw(withdrawn));
    running.reset();
    EXPECT_EQ(served, (std::vector<std::string>{"a", "b", "c", "big"}));
    finish();
    EXPECT_EQ(served, (std::vector<std::string>{"a", "b", "c", "big", "d"}));
    finish();
    EXPECT_EQ(budget.state().held, 0);
    EXPECT_EQ(budget.state().waiting, 0);
}

// The picture loader: a small picture asked for after big ones that do not fit is decoded while they
// wait; a page's decodes that wait when it closes leave the budget and are never run.
TEST(DecodeBudget, ASmallPictureGoesFirstAndAClosedPagesWaitingPicturesAreDropped)
{
    DecodeBudget &budget = DecodeBudget::program();
    const QString big = redPng(1024, 1024); // 4 MiB decoded
    // All but 2 MiB held, as by pictures decoding: no big one fits, a small one does.
    std::optional<DecodeBudget::Reservation> running =
        budget.reserve(DecodeBudget::programBytes - 2 * 1024 * 1024);
    constexpr int bigOnes = 6;
    QObject page;
    int bigsDone = 0;
    for (int i = 0; i < bigOnes; ++i)
        ImageLoader::instance().load(
            big, {}, 0, &page, [&](const ImageLoader::Result &result) { bigsDone += result.ok ? 1 : 0; });
    ASSERT_TRUE(waitFor([&] { return budget.state().waiting == bigOnes; }));
    bool smallDone = false;
    ImageLoader::instance().load(redPng(32, 32), {}, 0, &page,
                                 [&](const ImageLoader::Result &result) { smallDone = result.ok; });
    EXPECT_TRUE(waitFor([&] { return smallDone; }));
    EXPECT_EQ(bigsDone, 0);
    EXPECT_EQ(budget.state().waiting, bigOnes);
    running.reset();
    EXPECT_TRUE(waitFor([&] { return bigsDone == bigOnes; }));

    // Pages whose pictures all wait: their own, and a notice's.
    running = budget.reserve(DecodeBudget::programBytes);
    const std::function<std::unique_ptr<QWidget>()> pages[] = {
        [&big] {
            auto shown = std::make_unique<QWidget>();
            for (int i = 0; i < bigOnes; ++i)
                (new NetworkImage(shown.get()))->setSource(big);
            return shown;
        },
        [&big] {
            auto view = std::make_unique<RichHtmlView>(RichHtmlView::Flavor::notice);
            view->resize(400, 400);
            view->setPreparedHtml(RichHtmlView::prepare(RichHtmlView::Flavor::notice,
                                                        u"<p><img src=\""_s + big + u"\"></p>"_s));
            view->show();
            return std::unique_ptr<QWidget>(std::move(view));
        },
    };
    for (const auto &open : pages) {
        std::unique_ptr<QWidget> shown = open();
        ASSERT_TRUE(waitFor([&] { return budget.state().waiting > 0; }));
        shown.reset();
        EXPECT_TRUE(waitFor([&] { return budget.state().waiting == 0; }));
    }
    running.reset();
    EXPECT_EQ(budget.state().held, 0);
}

// A page of drawings, each holding one picture of the largest size, loaded at once as the views load
// them: the pixels decoded at any one time stay within the program's budget, and every drawing is drawn.
TEST(DecodeBudget, DrawingsLoadedAtOnceStayWithinTheProgramsBudget)
{
    std::mutex mutex;
    qint64 mostHeld = 0;
    qint64 largestStep = 0;
    qint64 previous = 0;
    DecodeBudget::program().setObserver([&](DecodeBudget::State state) {
        std::lock_guard lock(mutex);
        mostHeld = std::max(mostHeld, state.held);
        largestStep = std::max(largestStep, state.held - previous);
        previous = state.held;
    });
    const QString picture = redPng(ImageLoader::maxSide, ImageLoader::maxSide);
    const QString address = inlineDrawing(20, 20, {picture});
    QObject context;
    int answered = 0, drawn = 0;
    constexpr int drawings = 8;
    for (int i = 0; i < drawings; ++i)
        ImageLoader::instance().load(address, {}, 20, &context, [&](const ImageLoader::Result &result) {
            ++answered;
            drawn += result.ok && result.image.pixelColor(10, 10) == QColor(Qt::red) ? 1 : 0;
        });
    EXPECT_TRUE(waitFor([&] { return answered == drawings; }, 120000));
    DecodeBudget::program().setObserver({});
    EXPECT_EQ(drawn, drawings);
    EXPECT_EQ(DecodeBudget::program().state().held, 0);
    // Each drawing held its picture's pixels while it was decoded, all of them within the budget.
    EXPECT_GE(largestStep, qint64(ImageLoader::maxSide) * ImageLoader::maxSide * 4);
    EXPECT_LE(mostHeld, DecodeBudget::programBytes);
}

// What a decode hands over is its own pixels until the view has it: a picture on its way to its view, or a
// drawing rendered and not yet delivered, is counted, so the decodes let in behind it cannot pile up on top.
TEST(DecodeBudget, APictureStaysInTheBudgetUntilItReachesItsView)
{
    const std::pair<const char *, QString> cases[] = {
        {"picture", redPng(64, 64)},
        {"drawing", inlineDrawing(64, 64, {redPng(16, 16)})},
    };
    for (const auto &[name, address] : cases) {
        SCOPED_TRACE(name);
        QObject context;
        std::optional<qint64> heldOnArrival;
        qint64 pictureBytes = 0;
        ImageLoader::instance().load(address, {}, 0, &context, [&](const ImageLoader::Result &result) {
            heldOnArrival = DecodeBudget::program().state().held;
            pictureBytes = result.image.sizeInBytes();
        });
        ASSERT_TRUE(waitFor([&] { return heldOnArrival.has_value(); }));
        EXPECT_GT(pictureBytes, 0);
        EXPECT_GE(*heldOnArrival, pictureBytes);
        EXPECT_TRUE(waitFor([&] { return DecodeBudget::program().state().held == 0; }));
    }
}

TEST(ServerTextInLabels, ToolTipsShowTextAsWrittenAndLinesAreBounded)
{
    const QString hostile = u"<img src=\"/etc/hostname\"><b>bold</b>"_s;
    const QString tip = plainToolTip(hostile);
    // Read as rich text by the tool tip, it holds no markup of the server's.
    EXPECT_FALSE(tip.contains(u"<img"_s));
    EXPECT_FALSE(tip.contains(u"<b>"_s));
    QTextDocument shown;
    shown.setHtml(tip);
    EXPECT_EQ(shown.toPlainText(), hostile);

    const QString huge(1024 * 1024, u'x');
    EXPECT_EQ(oneLineText(huge), QString(oneLineChars, u'x') + u"…"_s);
    EXPECT_EQ(oneLineText(u"short"_s), u"short"_s);
    EXPECT_LE(plainToolTip(huge).size(), 8 * oneLineChars);
    const QString wrapped = wrappableText(huge, 20000);
    EXPECT_EQ(wrapped.size(), 20000 + 1 + (20000 - 1) / 128);
    EXPECT_TRUE(wrapped.endsWith(u"…"_s));
    EXPECT_EQ(QString(wrapped).remove(QChar(0x200B)), QString(20000, u'x') + u"…"_s);
    // Text with room to break is left as it is.
    const QString words = QString(u"word "_s).repeated(1000);
    EXPECT_EQ(wrappableText(words, 20000), words);
}

} // namespace

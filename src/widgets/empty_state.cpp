/*
 * Draws what a list shows while it is empty: an SVG picture in the theme's colours on a
 * star-shaped badge, with a message beneath. IllustrationAssets supplies the picture's text, and
 * ThemeAwareSvg keeps the uncoloured original so that each theme change can recolour and rasterise
 * it afresh. NullStatus positions message and illustration from one calculation, labelRect(), and
 * asks its label source again when the language changes. The functions at the end pair messages
 * with illustrations.
 */
#include "widgets/empty_state.h"

#include "common/color_ext.h"
#include "l10n/app_localizations.h"
#include "widgets/elided_text.h"
#include "widgets/style_tokens.h"

#include <QBuffer>
#include <QFile>
#include <QImageReader>
#include <QPainter>
#include <QtMath>
#include <algorithm>
#include <cmath>

// The pictures are compiled into the view library; a static library's resources register only when
// asked to, and the call has to sit outside any namespace.
static void initIllustrationResources()
{
    Q_INIT_RESOURCE(illustrations);
}

namespace {

constexpr int kPictureSide = 200;
constexpr int kErrorIconSide = 24;
constexpr int kLabelGap = 16;
// Of the free height, this share lies above the content (vertical alignment −0.25).
constexpr qreal kShareAbove = 0.375;

std::optional<QByteArray> readAsset(const QString &path)
{
    // The initialiser of a function-local static runs once, on the first read, so the resources
    // are registered before the file below is opened.
    static const bool registered = [] {
        initIllustrationResources();
        return true;
    }();
    Q_UNUSED(registered);
    QFile file(QStringLiteral(":/") + path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return file.readAll();
}

// The icon is laid out on a 24 × 24 grid scaled by `unit`. At a width of 24 the disc spans 2 to
// 22, the bar 6.5 to 13.5 and the dot 15.5 to 17.5; at 48 all of these double.
void paintErrorIcon(QPainter &painter, const QRectF &rect, const QColor &color, const QColor &mark)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal unit = rect.width() / 24.0;
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    painter.drawEllipse(rect.adjusted(2 * unit, 2 * unit, -2 * unit, -2 * unit));
    painter.setBrush(mark);
    painter.drawRect(QRectF(rect.left() + 11 * unit, rect.top() + 6.5 * unit, 2 * unit, 7 * unit));
    painter.drawRect(QRectF(rect.left() + 11 * unit, rect.top() + 15.5 * unit, 2 * unit, 2 * unit));
    painter.restore();
}

} // namespace

// ---- recolouring ----

QString illustrationColorHex(const QColor &color)
{
    // An opaque colour prints as eight digits, such as ff6750a4, and dropping the alpha pair
    // leaves 6750a4.
    return QString::number(color.rgba(), 16).mid(2);
}

// Edits its own copy of the text, so the caller's original keeps the placeholders and can be
// recoloured for the next scheme.
QString recolorIllustration(QString svg, const ColorScheme &scheme)
{
    const auto hex = [](const QColor &color) { return QLatin1Char('#') + illustrationColorHex(color); };
    svg.replace(QStringLiteral("#E8DEF8"), hex(scheme.secondaryContainer), Qt::CaseSensitive);
    svg.replace(QStringLiteral("#6750A4"), hex(scheme.primary), Qt::CaseSensitive);
    svg.replace(QStringLiteral("#FDF7FF"), hex(scheme.surface), Qt::CaseSensitive);
    svg.replace(QStringLiteral("#C4C7C5"), hex(scheme.outlineVariant), Qt::CaseSensitive);
    return svg;
}

// ---- the asset cache ----

IllustrationAssets::IllustrationAssets() : loader_(readAsset) {}

IllustrationAssets &IllustrationAssets::instance()
{
    static IllustrationAssets assets;
    return assets;
}

std::optional<QByteArray> IllustrationAssets::load(const QString &path)
{
    // A stored nullopt counts as a hit, which is why iterators are compared and not the value: a
    // file that failed once is not tried again until setLoader() empties the cache.
    if (const auto it = cache_.constFind(path); it != cache_.constEnd())
        return *it;
    std::optional<QByteArray> text = loader_(path);
    cache_.insert(path, text);
    return text;
}

void IllustrationAssets::setLoader(Loader loader)
{
    loader_ = loader ? std::move(loader) : Loader(readAsset);
    cache_.clear();
}

// ---- the star ----

QPainterPath starPath(const QRectF &rect, const StarShape &shape)
{
    QPainterPath path;
    const int points = std::max(shape.points, 2);
    // An empty rect gives an empty path, which also keeps `outer` above zero for the divisions
    // that follow.
    if (rect.isEmpty())
        return path;
    const QPointF centre = rect.center();
    const qreal outer = std::min(rect.width(), rect.height()) / 2.0;
    const qreal inner = outer * std::clamp<qreal>(shape.innerRadiusRatio, 0, 1);
    // Squashing stretches the round star towards the box's proportions.
    const qreal squash = std::clamp<qreal>(shape.squash, 0, 1);
    // In a 200 × 100 box `outer` is 50, so the full horizontal stretch is 200 / 100 = 2. A squash
    // of 0.5 gives sx = 1.5, while sy stays 1 because the height is the shorter side.
    const qreal sx = 1 + (rect.width() / (2 * outer) - 1) * squash;
    const qreal sy = 1 + (rect.height() / (2 * outer) - 1) * squash;

    const int count = points * 2;
    QList<QPointF> vertices;
    vertices.reserve(count);
    // Even indices are points, odd ones valleys. Five points make ten vertices 36° apart, starting
    // at −90°, which is straight up because y grows downwards.
    for (int i = 0; i < count; ++i) {
        const qreal angle = qDegreesToRadians(-90.0 + shape.rotation + i * 180.0 / points);
        const qreal radius = (i % 2 == 0) ? outer : inner;
        vertices.append(
            QPointF(centre.x() + std::cos(angle) * radius * sx, centre.y() + std::sin(angle) * radius * sy));
    }
    auto rounding = [&](int i) {
        // Halving caps the share at 0.5 of an edge, so the curves of neighbouring corners can meet
        // in its middle but not overlap.
        return std::clamp<qreal>(i % 2 == 0 ? shape.pointRounding : shape.valleyRounding, 0, 1) * 0.5;
    };
    auto towards = [](const QPointF &from, const QPointF &to, qreal share) {
        return from + (to - from) * share;
    };
    for (int i = 0; i < count; ++i) {
        const QPointF &v = vertices[i];
        const QPointF &previous = vertices[(i + count - 1) % count];
        const QPointF &next = vertices[(i + 1) % count];
        const qreal share = rounding(i);
        // The corner is cut at `in` and `out`, joined by a curve with the vertex as control point.
        // A rounding of 0.4 gives a share of 0.2, so the curve begins a fifth of an edge before
        // the vertex; with 0 both fall on the vertex.
        const QPointF in = towards(v, previous, share);
        const QPointF out = towards(v, next, share);
        if (i == 0)
            path.moveTo(in);
        else
            path.lineTo(in);
        if (share > 0)
            path.quadTo(v, out);
    }
    path.closeSubpath();
    return path;
}

// ---- ThemeAwareSvg ----

ThemeAwareSvg::ThemeAwareSvg(const QString &assetPath, QWidget *parent)
    : QWidget(parent), assetPath_(assetPath)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    connect(&style::Theme::current(), &style::Theme::changed, this, [this] { rasterize(); });
    load();
}

void ThemeAwareSvg::load()
{
    const std::optional<QByteArray> text = IllustrationAssets::instance().load(assetPath_);
    // source_ stays null here, so rasterize() returns early and the failed status survives later
    // theme changes. The hint drops from 200 to 24, which the layout has to be told.
    if (!text) {
        status_ = Status::failed;
        updateGeometry();
        return;
    }
    source_ = QString::fromUtf8(*text);
    rasterize();
}

void ThemeAwareSvg::rasterize()
{
    if (source_.isNull())
        return;
    renderedSvg_ = recolorIllustration(source_, style::Theme::current().colors());
    QByteArray bytes = renderedSvg_.toUtf8();
    // The buffer reads `bytes` in place, so `bytes` has to outlive the reader.
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "svg");
    const qreal ratio = std::max(devicePixelRatioF(), 1.0);
    QSize natural = reader.size();
    if (!natural.isValid() || natural.isEmpty())
        natural = QSize(kPictureSide, kPictureSide);
    // Works in device pixels: at a ratio of 2 the box is 400 × 400, so a 100 × 50 picture is
    // rendered at 400 × 200 and shown as 200 × 100. Setting the size before read() keeps the
    // vectors sharp.
    const QSize fitted = natural.scaled(QSize(kPictureSide, kPictureSide) * ratio, Qt::KeepAspectRatio);
    reader.setScaledSize(fitted);
    QImage image = reader.read();
    const Status before = status_;
    if (image.isNull()) {
        image_ = QImage();
        status_ = Status::failed;
    } else {
        image.setDevicePixelRatio(ratio);
        image_ = image;
        status_ = Status::ready;
    }
    // The size hint depends on the status alone, so a recolouring that stays ready needs only a
    // repaint.
    if (status_ != before)
        updateGeometry();
    update();
}

QSize ThemeAwareSvg::sizeHint() const
{
    if (status_ == Status::failed)
        return {kErrorIconSide, kErrorIconSide};
    return {kPictureSide, kPictureSide};
}

void ThemeAwareSvg::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const ColorScheme &colors = style::Theme::current().colors();
    if (status_ == Status::failed) {
        const qreal side = std::min(width(), height());
        paintErrorIcon(painter, QRectF((width() - side) / 2.0, (height() - side) / 2.0, side, side),
                       colors.onSurface, colors.surface);
        return;
    }
    if (image_.isNull())
        return;
    painter.setClipRect(rect());
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // A 400 × 200 image at ratio 2 covers 200 × 100 widget units. In a smaller widget the offsets
    // below turn negative and the clip trims both sides equally.
    const QSizeF logical = QSizeF(image_.size()) / image_.devicePixelRatio();
    painter.drawImage(QPointF((width() - logical.width()) / 2.0, (height() - logical.height()) / 2.0),
                      image_);
}

// ---- EmptyIllustration ----

EmptyIllustration::EmptyIllustration(const QString &assetPath, BadgeColor badge, const StarShape &star,
                                     QWidget *parent)
    : QWidget(parent), badge_(badge), star_(star)
{
    // A child widget paints after its parent, so the picture lies over the badge drawn in
    // paintEvent().
    picture_ = new ThemeAwareSvg(assetPath, this);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    connect(&style::Theme::current(), &style::Theme::changed, this, qOverload<>(&QWidget::update));
}

QColor EmptyIllustration::badgeColor() const
{
    const ColorScheme &colors = style::Theme::current().colors();
    return badge_ == BadgeColor::primaryContainer ? colors.primaryContainer : colors.secondaryContainer;
}

QSize EmptyIllustration::sizeHint() const
{
    return picture_->sizeHint();
}

void EmptyIllustration::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(badgeColor());
    painter.drawPath(starPath(QRectF(rect()), star_));
}

void EmptyIllustration::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    picture_->setGeometry(rect());
}

// The star's values follow the field order of StarShape: here five points, valleys at 0.8 of the
// radius, roundings of 0.7 and 0.1, no rotation and a squash of 0.5. At the square size hint both
// stretch factors are 1, so the squash shows only in an oblong box.
LogEmptyIllustration::LogEmptyIllustration(QWidget *parent)
    : EmptyIllustration(QStringLiteral("assets/images/empty/log.svg"), BadgeColor::primaryContainer,
                        {5, 0.8, 0.7, 0.1, 0, 0.5}, parent)
{
}

ProxyEmptyIllustration::ProxyEmptyIllustration(QWidget *parent)
    : EmptyIllustration(QStringLiteral("assets/images/empty/proxy.svg"), BadgeColor::secondaryContainer,
                        {12, 0.8, 0.5, 0.4, 0, 0.6}, parent)
{
}

// With an inner ratio of 1.0 the valleys lie as far out as the points, so the three-pointed star
// becomes a hexagon whose corners are rounded alternately by 0.15 and 0.25 of each edge.
DataEmptyIllustration::DataEmptyIllustration(QWidget *parent)
    : EmptyIllustration(QStringLiteral("assets/images/empty/data.svg"), BadgeColor::secondaryContainer,
                        {3, 1.0, 0.3, 0.5, 0, 0.2}, parent)
{
}

ScriptEmptyIllustration::ScriptEmptyIllustration(QWidget *parent)
    : EmptyIllustration(QStringLiteral("assets/images/empty/script.svg"), BadgeColor::secondaryContainer,
                        {3, 0.6, 0.6, 0.2, 0, 0.1}, parent)
{
}

RuleEmptyIllustration::RuleEmptyIllustration(QWidget *parent)
    : EmptyIllustration(QStringLiteral("assets/images/empty/rule.svg"), BadgeColor::secondaryContainer,
                        {7, 0.3, 0.9, 0.1, 0, 0.0}, parent)
{
}

// ---- NullStatus ----

NullStatus::NullStatus(const QString &label, QWidget *illustration, QWidget *parent)
    : QWidget(parent), label_(label), illustration_(illustration)
{
    if (illustration_) {
        // setParent() hides a widget, so it has to be shown again explicitly.
        illustration_->setParent(this);
        illustration_->show();
    }
    // Qt calls slots in the order they were connected. The illustration was built before this
    // widget, so a ThemeAwareSvg inside it has already redrawn when place() reads its size hint.
    connect(&style::Theme::current(), &style::Theme::changed, this, [this] {
        updateGeometry();
        place();
        update();
    });
}

// Calls `label` for the first text, then keeps it as the source; the delegated constructor runs
// before the move, and an empty function would throw there. A message given as plain text does not
// follow the language.
NullStatus::NullStatus(std::function<QString()> label, QWidget *illustration, QWidget *parent)
    : NullStatus(label(), illustration, parent)
{
    labelSource_ = std::move(label);
    connect(&localeNotifier(), &LocaleNotifier::changed, this, [this] { refreshLabel(); });
}

void NullStatus::refreshLabel()
{
    if (labelSource_)
        setLabel(labelSource_());
}

void NullStatus::setLabel(const QString &label)
{
    // Compared before label_ is overwritten: layout and painting are redone even for an equal
    // text, but assistive technology hears only of a real change.
    const bool renamed = label != label_;
    label_ = label;
    updateGeometry();
    place();
    update();
    if (renamed)
        accessibleNameChanged();
}

QFont NullStatus::labelFont() const
{
    QFont font = style::Theme::current().font(style::TextRole::titleMedium);
    style::setTextWeight(font, QFont::Bold);
    return font;
}

qreal NullStatus::contentTop(qreal contentHeight) const
{
    const QRect area = contentsRect();
    // With 500 of height and 240 of content, 260 is free and 97.5 of it goes above. Content taller
    // than the area starts at its top edge and runs out below.
    return area.top() + std::max<qreal>(0, (area.height() - contentHeight) * kShareAbove);
}

QRectF NullStatus::labelRect() const
{
    const QRect area = contentsRect();
    const TextBlock block =
        layoutTextBlock(label_, labelFont(), textLineHeight(style::TextRole::titleMedium), area.width(), 0);
    const QSize picture = illustration_ ? illustration_->sizeHint() : QSize();
    const qreal contentHeight = picture.height() + kLabelGap + block.height();
    const qreal top = contentTop(contentHeight) + picture.height() + kLabelGap;
    return {area.left() + (area.width() - block.width) / 2.0, top, block.width, block.height()};
}

QSize NullStatus::sizeHint() const
{
    // The width of 1e6 is practically unlimited, so the hint asks for room without wrapping;
    // labelRect() wraps the message at the real width.
    const TextBlock block =
        layoutTextBlock(label_, labelFont(), textLineHeight(style::TextRole::titleMedium), 1e6, 0);
    const QSize picture = illustration_ ? illustration_->sizeHint() : QSize();
    const QMargins margins = contentsMargins();
    return {int(std::ceil(std::max<qreal>(picture.width(), block.width))) + margins.left() + margins.right(),
            int(std::ceil(picture.height() + kLabelGap + block.height())) + margins.top() + margins.bottom()};
}

QSize NullStatus::minimumSizeHint() const
{
    const QSize picture = illustration_ ? illustration_->sizeHint() : QSize();
    return {picture.width(),
            picture.height() + kLabelGap + int(std::ceil(textLineHeight(style::TextRole::titleMedium)))};
}

void NullStatus::place()
{
    if (!illustration_)
        return;
    const QRect area = contentsRect();
    const QSize picture = illustration_->sizeHint();
    const QRectF label = labelRect();
    // Works back from the label to the top that contentTop() computed. Only the picture is rounded
    // to whole pixels: a top of 97.5 becomes 98 while the message keeps its fraction.
    const qreal top = label.top() - kLabelGap - picture.height();
    illustration_->setGeometry(int(std::lround(area.left() + (area.width() - picture.width()) / 2.0)),
                               int(std::lround(top)), picture.width(), picture.height());
}

void NullStatus::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    place();
}

void NullStatus::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    // Must use the same font, line height and width as labelRect(), or the lines would break
    // differently from the rectangle they are painted into.
    const TextBlock block = layoutTextBlock(label_, labelFont(), textLineHeight(style::TextRole::titleMedium),
                                            contentsRect().width(), 0);
    paintTextBlock(painter, block, labelRect(),
                   ColorExtension::opacity80(style::Theme::current().colors().onSurface), Qt::AlignLeft);
}

// ---- the program's empty states ----

namespace {

// The message of an empty list, "No <item>", asked again after every change of language.
std::function<QString()> nullTipOf(QString (MessageAccessors::*item)() const)
{
    return [item] {
        const AppLocalizations &text = currentAppLocalizations();
        return text.nullTip((text.*item)());
    };
}

} // namespace

NullStatus *proxiesNullStatus(QWidget *parent, std::function<std::optional<QString>()> failure)
{
    std::function<QString()> label = nullTipOf(&MessageAccessors::proxies);
    // The former function moves into the new lambda's capture before `label` is overwritten. A
    // failure text wins, and nullopt falls back to the usual message. Only a language change or
    // refreshLabel() asks again, so whoever changes the failure has to call the latter.
    if (failure)
        label = [failure = std::move(failure), empty = std::move(label)] {
            return failure().value_or(empty());
        };
    return new NullStatus(std::move(label), new ProxyEmptyIllustration, parent);
}

NullStatus *scriptsNullStatus(QWidget *parent)
{
    return new NullStatus(nullTipOf(&MessageAccessors::script), new ScriptEmptyIllustration, parent);
}

NullStatus *logsNullStatus(QWidget *parent)
{
    return new NullStatus(nullTipOf(&MessageAccessors::logs), new LogEmptyIllustration, parent);
}

NullStatus *rulesNullStatus(QWidget *parent)
{
    auto *status = new NullStatus(nullTipOf(&MessageAccessors::rule), new RuleEmptyIllustration, parent);
    // The margins narrow the area the message wraps in and add 32 to the width and 36 to the
    // height of the size hint.
    status->setContentsMargins(16, 12, 16, 24);
    return status;
}

NullStatus *dataNullStatus(QWidget *parent)
{
    return new NullStatus([] { return currentAppLocalizations().noData(); }, new DataEmptyIllustration, parent);
}

#include "widgets/icon.h"

#include "widgets/style_tokens.h"

#include <QFile>
#include <QFontDatabase>
#include <QGlyphRun>
#include <QHash>
#include <QIconEngine>
#include <QMutex>
#include <QPainter>
#include <QPainterPath>
#include <QPainterPathStroker>
#include <QPixmap>
#include <QRawFont>
#include <QTextLayout>
#include <cmath>
#include <optional>

namespace {

// Where Debian's fonts-material-design-icons-iconfont puts the font.
constexpr char fontPath[] = "/usr/share/fonts/truetype/material-design-icons-iconfont/MaterialIcons-Regular.ttf";
// The font's glyphs are drawn on a 24-unit square whose top is one em above the baseline.
constexpr qreal gridSize = 24;

class IconFont
{
  public:
    static IconFont &instance()
    {
        static IconFont font;
        return font;
    }

    bool loaded() const { return !m_family.isEmpty(); }

    // The glyph's outline on the 24-unit grid, origin at the top left; none when the font lacks it. Any
    // thread may ask: the outlines are worked out ahead of the first frame on a worker.
    std::optional<QPainterPath> outline(IconName name)
    {
        const QString key = name.toString();
        {
            const QMutexLocker lock(&m_mutex);
            const auto found = m_outlines.constFind(key);
            if (found != m_outlines.cend())
                return *found;
        }
        std::optional<QPainterPath> path = resolve(key);
        const QMutexLocker lock(&m_mutex);
        m_outlines.insert(key, path);
        return path;
    }

  private:
    IconFont()
    {
        if (!QFile::exists(QString::fromLatin1(fontPath)))
            return;
        const int id = QFontDatabase::addApplicationFont(QString::fromLatin1(fontPath));
        const QStringList families = QFontDatabase::applicationFontFamilies(id);
        if (!families.isEmpty())
            m_family = families.first();
    }

    std::optional<QPainterPath> resolve(const QString &name) const
    {
        std::optional<QPainterPath> path = shape(name);
        const QLatin1StringView outlined("_outlined");
        if (!path && name.endsWith(outlined)) {
            // The font carries only the filled form of a few symbols whose outlined form the views
            // name (the window's unpinned pin): trace the filled glyph's edge inwards, two grid units
            // thick, as the outlined set draws it.
            if (const std::optional<QPainterPath> filled = shape(name.chopped(outlined.size()))) {
                QPainterPathStroker stroker;
                stroker.setWidth(4);
                stroker.setJoinStyle(Qt::MiterJoin);
                path = stroker.createStroke(*filled).intersected(*filled).simplified();
            }
        }
        return path;
    }

    // Shapes the name in the font: a name the font knows becomes one glyph through its ligature table.
    std::optional<QPainterPath> shape(const QString &name) const
    {
        if (!loaded() || name.isEmpty())
            return std::nullopt;
        QFont font(m_family);
        font.setPixelSize(int(gridSize));
        font.setStyleStrategy(QFont::NoFontMerging);
        QTextLayout layout(name, font);
        layout.beginLayout();
        layout.createLine();
        layout.endLayout();
        const QList<QGlyphRun> runs = layout.glyphRuns();
        if (runs.size() != 1 || runs.first().glyphIndexes().size() != 1)
            return std::nullopt;
        const QGlyphRun &run = runs.first();
        const QRawFont raw = run.rawFont();
        if (raw.familyName() != m_family)
            return std::nullopt;
        QPainterPath path = raw.pathForGlyph(run.glyphIndexes().first());
        if (path.isEmpty())
            return std::nullopt;
        path.translate(0, raw.ascent());
        return path;
    }

    QString m_family;
    QMutex m_mutex;
    QHash<QString, std::optional<QPainterPath>> m_outlines;
};

// What a name the font lacks shows: an outlined box, clearly a stand-in but no hole in the layout.
void paintFallback(QPainter &painter, const QRectF &box, const QColor &color)
{
    const qreal stroke = std::max<qreal>(1.0, box.width() / 12.0);
    const QRectF frame = box.adjusted(box.width() * 0.2, box.height() * 0.2, -box.width() * 0.2, -box.height() * 0.2);
    painter.setPen(QPen(color, stroke));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(frame, stroke, stroke);
}

class MaterialIconEngine : public QIconEngine
{
  public:
    explicit MaterialIconEngine(IconName name) : m_name(name) {}

    void paint(QPainter *painter, const QRect &rect, QIcon::Mode, QIcon::State) override
    {
        paintIcon(*painter, m_name, rect, Qt::black);
    }

    QPixmap pixmap(const QSize &size, QIcon::Mode mode, QIcon::State state) override
    {
        QPixmap result(size);
        result.fill(Qt::transparent);
        QPainter painter(&result);
        paint(&painter, QRect(QPoint(0, 0), size), mode, state);
        return result;
    }

    QIconEngine *clone() const override { return new MaterialIconEngine(m_name); }
    QString key() const override { return QStringLiteral("material"); }
    QString iconName() override { return m_name.toString(); }
    bool isNull() override { return false; }
    QList<QSize> availableSizes(QIcon::Mode, QIcon::State) override
    {
        return {QSize(18, 18), QSize(24, 24), QSize(48, 48)};
    }

  private:
    IconName m_name;
};

} // namespace

QList<IconName> allIconNames()
{
    QList<IconName> names;
#define MORVANE_ICON_ENTRY(name) names.append(Icons::name);
    MORVANE_MATERIAL_ICONS(MORVANE_ICON_ENTRY)
#undef MORVANE_ICON_ENTRY
    names.append(Icons::public_);
    return names;
}

bool iconFontLoaded()
{
    return IconFont::instance().loaded();
}

bool iconFontHas(IconName name)
{
    return IconFont::instance().outline(name).has_value();
}

void prepareIcons(const QList<IconName> &names)
{
    for (const IconName name : names)
        IconFont::instance().outline(name);
}

void paintIcon(QPainter &painter, IconName name, const QRectF &rect, const QColor &color)
{
    const qreal side = std::min(rect.width(), rect.height());
    if (side <= 0)
        return;
    QRectF box(rect.center().x() - side / 2, rect.center().y() - side / 2, side, side);
    // The glyphs sit on whole pixels of their grid: keep the square on whole device pixels so that
    // straight edges stay sharp when nothing but a move is in force.
    if (painter.transform().type() <= QTransform::TxTranslate) {
        const QPointF device = painter.transform().map(box.topLeft());
        box.translate(std::round(device.x()) - device.x(), std::round(device.y()) - device.y());
    }
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const std::optional<QPainterPath> outline = IconFont::instance().outline(name);
    if (outline) {
        painter.translate(box.topLeft());
        painter.scale(side / gridSize, side / gridSize);
        painter.setPen(Qt::NoPen);
        painter.setBrush(color);
        painter.drawPath(*outline);
    } else {
        paintFallback(painter, box, color);
    }
    painter.restore();
}

QIcon materialIcon(IconName name)
{
    return QIcon(new MaterialIconEngine(name));
}

IconView::IconView(IconName name, int size, QWidget *parent) : QWidget(parent), m_name(name)
{
    init(size);
}

IconView::IconView(IconName name, int size, QColor ColorScheme::*role, QWidget *parent)
    : QWidget(parent), m_name(name)
{
    setRole(role);
    init(size);
}

IconView::IconView(IconName name, int size, std::function<QColor()> color, QWidget *parent)
    : QWidget(parent), m_name(name), m_color(std::move(color))
{
    init(size);
}

void IconView::init(int size)
{
    setIconSize(size);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    connect(&style::Theme::current(), &style::Theme::changed, this, qOverload<>(&QWidget::update));
}

void IconView::setIcon(IconName name)
{
    if (name == m_name)
        return;
    m_name = name;
    update();
}

void IconView::setRole(QColor ColorScheme::*role, qreal opacity)
{
    if (!role)
        m_color = {};
    else
        m_color = [role, opacity] {
            return style::withOpacity(style::Theme::current().colors().*role, opacity);
        };
    update();
}

void IconView::setColor(std::function<QColor()> color)
{
    m_color = std::move(color);
    update();
}

void IconView::setIconSize(int size)
{
    setFixedSize(size, size);
    update();
}

QColor IconView::currentColor() const
{
    return m_color ? m_color() : style::Theme::current().colors().onSurfaceVariant;
}

void IconView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    paintIcon(painter, m_name, rect(), currentColor());
}

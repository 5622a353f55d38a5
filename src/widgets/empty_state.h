#pragma once

#include "common/color_scheme.h"
#include "widgets/accessible_control.h"

#include <QByteArray>
#include <QHash>
#include <QImage>
#include <QPainterPath>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>

// Empty states: a themed picture above a one-line message, shown where a list has nothing to show.
// The pictures are SVG files drawn in a fixed design palette; four placeholder colours in them are
// replaced by colours of the current scheme when drawn, so one set of files serves every theme.

// ---- recolouring ----

// A colour as the pictures take it: its 32-bit ARGB value in lower-case hexadecimal without leading
// zeros, first two digits dropped (for an opaque colour: the six digits of red, green and blue).
QString illustrationColorHex(const QColor &color);
// Replaces, in this order and case-sensitively, "#E8DEF8" by the secondary container, "#6750A4" by the
// primary, "#FDF7FF" by the surface and "#C4C7C5" by the outline variant. The inserted forms are lower
// case, so no step touches what an earlier one wrote.
QString recolorIllustration(QString svg, const ColorScheme &scheme);

// ---- the asset cache ----

// The picture files, each read once per process: every later request for the same path gets the same
// text (or the same failure).
class IllustrationAssets
{
  public:
    // Reads the file at an asset path ("assets/images/empty/log.svg"); none when it is missing or
    // unreadable.
    using Loader = std::function<std::optional<QByteArray>(const QString &path)>;

    static IllustrationAssets &instance();

    std::optional<QByteArray> load(const QString &path);
    // Tests swap the reader; the cache is emptied with it. An empty loader restores the built-in one.
    void setLoader(Loader loader);

  private:
    IllustrationAssets();

    Loader loader_;
    QHash<QString, std::optional<QByteArray>> cache_;
};

// ---- the star badge ----

struct StarShape
{
    int points = 5;
    qreal innerRadiusRatio = 0.4;
    qreal pointRounding = 0;
    qreal valleyRounding = 0;
    // Degrees, clockwise; 0 puts a point straight up.
    qreal rotation = 0;
    // 0 keeps the star round inside the box; 1 stretches it to the box's proportions.
    qreal squash = 0;
};

// The star outline filling `rect`: alternate points on the outer circle and valleys on the inner one,
// each corner rounded by its share of the neighbouring edges (0 sharp, 1 half of each edge).
QPainterPath starPath(const QRectF &rect, const StarShape &shape);

// ---- pictures ----

// One SVG picture recoloured to the current scheme, drawn 200 × 200, scaled to fit and centred. While
// the text is loading it is an empty 200 × 200 box; when loading or drawing fails it shows the error
// icon (24 × 24) instead.
class ThemeAwareSvg : public QWidget
{
    Q_OBJECT

  public:
    enum class Status { loading, ready, failed };

    explicit ThemeAwareSvg(const QString &assetPath, QWidget *parent = nullptr);

    QString assetPath() const { return assetPath_; }
    Status status() const { return status_; }
    // The recoloured text last drawn.
    QString renderedSvg() const { return renderedSvg_; }

    QSize sizeHint() const override;

  protected:
    void paintEvent(QPaintEvent *event) override;

  private:
    void load();
    void rasterize();

    QString assetPath_{};
    Status status_ = Status::loading;
    QString source_{};
    QString renderedSvg_{};
    QImage image_;
};

// A picture on its star-shaped badge; the box is the size of the picture.
class EmptyIllustration : public QWidget
{
    Q_OBJECT

  public:
    enum class BadgeColor { primaryContainer, secondaryContainer };

    EmptyIllustration(const QString &assetPath, BadgeColor badge, const StarShape &star,
                      QWidget *parent = nullptr);

    ThemeAwareSvg *picture() const { return picture_; }
    const StarShape &star() const { return star_; }
    QColor badgeColor() const;

    QSize sizeHint() const override;

  protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

  private:
    ThemeAwareSvg *picture_ = nullptr;
    BadgeColor badge_;
    StarShape star_;
};

// The five pictures of the program's empty lists.
class LogEmptyIllustration : public EmptyIllustration
{
    Q_OBJECT
  public:
    explicit LogEmptyIllustration(QWidget *parent = nullptr);
};

class ProxyEmptyIllustration : public EmptyIllustration
{
    Q_OBJECT
  public:
    explicit ProxyEmptyIllustration(QWidget *parent = nullptr);
};

class DataEmptyIllustration : public EmptyIllustration
{
    Q_OBJECT
  public:
    explicit DataEmptyIllustration(QWidget *parent = nullptr);
};

class ScriptEmptyIllustration : public EmptyIllustration
{
    Q_OBJECT
  public:
    explicit ScriptEmptyIllustration(QWidget *parent = nullptr);
};

class RuleEmptyIllustration : public EmptyIllustration
{
    Q_OBJECT
  public:
    explicit RuleEmptyIllustration(QWidget *parent = nullptr);
};

// ---- the empty state ----

// The picture and, 16 below it, the message (title medium, bold, at 80 % of its colour, as many lines
// as it needs), as one centred run placed with 37.5 % of the free height above it and 62.5 % below.
class NullStatus : public QWidget, public AccessibleControl
{
    Q_OBJECT

  public:
    // Takes the illustration over.
    NullStatus(const QString &label, QWidget *illustration, QWidget *parent = nullptr);
    // The message is asked of `label` now and again after every change of language.
    NullStatus(std::function<QString()> label, QWidget *illustration, QWidget *parent = nullptr);

    QString label() const { return label_; }
    void setLabel(const QString &label);
    // Asks the message of the label source again (when what it reads has changed).
    void refreshLabel();
    QWidget *illustration() const { return illustration_; }
    // Where the message is drawn.
    QRectF labelRect() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    // The message, read as the text it is.
    QAccessible::Role accessibleRole() const override { return QAccessible::StaticText; }
    QString accessibleText() const override { return label_; }

  protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

  private:
    QFont labelFont() const;
    qreal contentTop(qreal contentHeight) const;
    void place();

    QString label_{};
    std::function<QString()> labelSource_;
    QPointer<QWidget> illustration_;
};

// The empty states of the program's lists, with their localised messages.
// `failure`, when given, is asked for why the list is empty; its text then stands in for "No proxies".
NullStatus *proxiesNullStatus(QWidget *parent = nullptr,
                              std::function<std::optional<QString>()> failure = {});
NullStatus *scriptsNullStatus(QWidget *parent = nullptr);
NullStatus *logsNullStatus(QWidget *parent = nullptr);
// Padded 16 left and right, 12 above and 24 below, as the added-rules view shows it.
NullStatus *rulesNullStatus(QWidget *parent = nullptr);
NullStatus *dataNullStatus(QWidget *parent = nullptr);

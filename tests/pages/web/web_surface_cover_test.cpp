#include "widgets/widget_fixture.h"

#include "pages/web/web_surface.h"
#include "widgets/modal_route.h"

#include <QApplication>
#include <QPalette>

namespace {

using WebSurfaceCoverTest = WidgetTest;

// Whether `image` holds a pixel near `color` (the blur spreads it, so only some are that close).
bool holds(const QImage &image, const QColor &color)
{
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            if (std::abs(pixel.red() - color.red()) < 24 && std::abs(pixel.green() - color.green()) < 24 &&
                std::abs(pixel.blue() - color.blue()) < 24)
                return true;
        }
    }
    return false;
}

// The window draws a web view above the dialogs meant to cover it, so the view steps aside under a route.
// The page keeps showing what the view showed: the blurred copy under a question asked over it (taken
// again once the view has gone) is the page, not an empty frame, and the view itself comes back after.
TEST_F(WebSurfaceCoverTest, APageKeepsItsPictureWhileItsViewStepsAsideUnderAQuestion)
{
    QWidget window;
    window.resize(600, 400);
    auto *frame = new QWidget(&window);
    frame->setGeometry(window.rect());
    // The web view's stand-in: a page in one colour that fills the frame.
    const QColor page(200, 30, 40);
    auto *view = new QWidget(frame);
    view->setGeometry(frame->rect());
    view->setAutoFillBackground(true);
    QPalette palette = view->palette();
    palette.setColor(QPalette::Window, page);
    view->setPalette(palette);
    keepViewsUnderRoutes(frame);
    window.show();
    QApplication::processEvents();

    auto *content = new QWidget;
    content->setFixedSize(120, 80);
    auto *question = new DialogRoute(&window, content);
    advance(300ms);
    EXPECT_FALSE(view->isVisible());
    ASSERT_FALSE(question->backdrop().isNull());
    EXPECT_TRUE(holds(question->backdrop(), page));

    question->pop();
    advance(300ms);
    EXPECT_TRUE(view->isVisible());
    EXPECT_TRUE(holds(render(window), page));
}

} // namespace

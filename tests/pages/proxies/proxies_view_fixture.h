/*
 * Puts a ProxyGroupView on screen over the proxies test store, so that tests can tap its cards and
 * see what follows. SetUp must run first, as it sets the theme, the presenter hooks and the view
 * size that pages are shown with. Taps are aimed by card index, and their effect is read from the
 * page's looks, the changes recorded by the fake core and the toasts.
 */
#pragma once

#include "pages/proxies/proxy_card.h"
#include "pages/proxies/proxy_group_view.h"
#include "providers/proxies/proxies_fixture.h"
#include "providers/theme_state.h"
#include "state.h"
#include "support_ui/paint_log.h"
#include "widgets/style_tokens.h"
#include "widgets/widget_fixture.h"

#include <QApplication>
#include <QImage>

// The store of the proxies tests (profiles in a database, a fake core, a still clock) with the default
// light theme, a 500 wide window and toasts recorded.
class ProxiesViewTest : public proxiestest::ProxiesFixture
{
  protected:
    void SetUp() override
    {
        ProxiesFixture::SetUp();
        style::Theme::current().setData(style::ThemeData{});
        global.presenter().hasNavigator = [] { return true; };
        global.presenter().notify = [this](const QString &text) { toasts.append(text); };
        // The callback does nothing; the subscription is kept so that the provider has a listener
        // before setWidth writes to it.
        keep.push_back(store.listen(viewSizeProvider, [](const auto *, const auto &) {}));
        setWidth(500);
    }

    void setWidth(double width) { store.notifier(viewSizeProvider).setValue(QSizeF(width, 800)); }

    void setLayout(ProxiesLayout layout, ProxyCardType cardType = ProxyCardType::expand)
    {
        store.notifier(proxiesStyleSettingProvider).update([=](ProxiesStyleProps props) {
            props.layout = layout;
            props.cardType = cardType;
            return props;
        });
    }

    // The core answers every delay test with `delays[name]` ms (absent: a failed test).
    void answerDelays(QHash<QString, qint64> delays)
    {
        // The map is captured by copy because the handler runs long after the caller's temporary
        // is gone. A later call replaces the whole map.
        core->answers["asyncTestDelay"] = [delays](const Json &request) {
            // The request carries its data as JSON text inside JSON, hence the second parse; the
            // answer is wrapped the same way.
            const Json params = Json::parse(request["data"].get<std::string>());
            const QString name = QString::fromStdString(params["proxy-name"].get<std::string>());
            Json delay{{"name", params["proxy-name"]}, {"url", params["test-url"]}};
            // With delays {b: 1000}, b answers 1000 and a answers -1, which the chip shows as
            // Timeout.
            delay["value"] = delays.value(name, -1);
            return Json(delay.dump());
        };
    }

    // A shown group page of `size`.
    std::unique_ptr<ProxyGroupView> showPage(const Group &group, int columns, QSize size = {400, 600})
    {
        auto page = std::make_unique<ProxyGroupView>(store, group, columns, ProxyCardType::expand);
        page->resize(size);
        page->show();
        pump();
        return page;
    }

    // A point on a card away from its delay chip.
    static QPoint cardBody(ProxyGroupView &page, qsizetype index)
    {
        return page.cellRect(index).topLeft() + QPoint(8, page.rowHeight() / 2);
    }
    static QPoint cardChip(ProxyGroupView &page, qsizetype index)
    {
        const QRect cell = page.cellRect(index);
        // The chip's place depends on the card's current look, so take the point anew once the
        // chip has changed.
        return proxyCardGeometry(QRectF(cell), page.lookAt(index)).chip.center().toPoint();
    }

    std::vector<std::string> sentChanges() const
    {
        std::vector<std::string> changes;
        // Kept in sending order; a released choice has an empty name, as in "Auto=b" then "Auto=".
        for (const Json &data : core->dataOf("changeProxy"))
            changes.push_back(data["group-name"].get<std::string>() + "=" +
                              data["proxy-name"].get<std::string>());
        return changes;
    }

    // Whether some opaque pixel is close to `colour` (text is antialiased).
    static bool hasColour(const QImage &image, const QColor &colour, int tolerance = 40)
    {
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                const QColor pixel = image.pixelColor(x, y);
                // Each channel is compared alone: a red of 76 matches 36 to 116 at the default
                // tolerance.
                if (pixel.alpha() > 200 && std::abs(pixel.red() - colour.red()) <= tolerance &&
                    std::abs(pixel.green() - colour.green()) <= tolerance &&
                    std::abs(pixel.blue() - colour.blue()) <= tolerance)
                    return true;
            }
        }
        return false;
    }

    GlobalState global;
    // Declared after global so that the override is destroyed before the state it points to.
    GlobalStateOverride useGlobal{global};
    QStringList toasts;
};

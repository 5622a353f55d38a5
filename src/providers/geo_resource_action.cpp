/*
 * Asks the core to fetch a geodata file and stores changed source addresses in the clash
 * configuration slice; the two are independent, so storing an address downloads nothing.
 */
#include "providers/geo_resource_action.h"

#include "common/string_ext.h"
#include "core/core_controller.h"
#include "l10n/app_localizations.h"
#include "models/clash_config.h"
#include "providers/config.h"

#include <stdexcept>

QCoro::Task<> GeoResourceAction::updateGeoResource(GeoResource resource)
{
    auto reply = coreController().updateGeoData(resource);
    co_await reply;
}

void GeoResourceAction::updateGeoResourceUrl(GeoResource resource, const QString &url)
{
    // Checked before the update, so a rejected address leaves the stored configuration as it was.
    if (!StringExtension::isUrl(url)) {
        const AppLocalizations &texts = appLocalizations();
        throw std::runtime_error(texts.urlTip(texts.url()).toStdString());
    }
    m_ref.store().notifier(patchClashConfigProvider).update([&](ClashConfig config) {
        config.geoXUrl = GeoResourceUrlMapExt::copyWithResource(config.geoXUrl, resource, url);
        return config;
    });
}

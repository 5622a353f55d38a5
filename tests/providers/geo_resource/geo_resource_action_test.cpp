/*
 * Checks that a new geo resource address lands in its own entry of the patch settings, and that a
 * refused address raises an error and leaves the settings alone.
 */
#include "providers/geo_resource_action.h"

#include "models/clash_config.h"
#include "providers/config.h"

#include <gtest/gtest.h>
#include <stdexcept>

namespace {

TEST(GeoResourceActionTest, AddressChangesOnlyItsResourceAndBadAddressesAreRefused)
{
    store::Store store;
    auto &action = store.notifier(geoResourceActionProvider);
    const GeoResourceUrlMap before = store.read(patchClashConfigProvider).geoXUrl;

    // Besides an empty text, a missing scheme and a file address, the upper-case scheme is
    // refused, so the check is case-sensitive.
    for (const char *bad : {"", "HTTPS://example.com/geosite.dat", "example.com/geosite.dat", "file:///etc/passwd"}) {
        try {
            action.updateGeoResourceUrl(GeoResource::GEOSITE, QString::fromLatin1(bad));
            ADD_FAILURE() << "accepted " << bad;
        } catch (const std::runtime_error &error) {
            EXPECT_STREQ(error.what(), "URL must be a url") << bad;
        }
    }
    // The whole map is compared once after the four refusals, so a partial write by one of them
    // would show.
    EXPECT_EQ(store.read(patchClashConfigProvider).geoXUrl, before);

    const QString url = QStringLiteral("https://mirror.example/geosite.dat");
    action.updateGeoResourceUrl(GeoResource::GEOSITE, url);
    const GeoResourceUrlMap after = store.read(patchClashConfigProvider).geoXUrl;
    EXPECT_EQ(GeoResourceUrlMapExt::getByResource(after, GeoResource::GEOSITE), url);
    for (GeoResource other : {GeoResource::MMDB, GeoResource::ASN, GeoResource::GEOIP})
        EXPECT_EQ(GeoResourceUrlMapExt::getByResource(after, other),
                  GeoResourceUrlMapExt::getByResource(before, other));
}

} // namespace

#pragma once

#include "common/store/store.h"
#include "enums/enums.h"

#include <QCoro/QCoroTask>
#include <QString>

// Lets the resources view have the core download a geodata file again, and change where it comes from.
class GeoResourceAction
{
  public:
    explicit GeoResourceAction(const store::Ref &ref) : m_ref(ref) {}

    // The core reports progress and outcome as geodata events; the reply itself says nothing more.
    QCoro::Task<> updateGeoResource(GeoResource resource);

    // Throws the localised "must be a url" text for an address that is not http, https or ftp. The new
    // address reaches the core with the next full set-up, not the running one.
    void updateGeoResourceUrl(GeoResource resource, const QString &url);

  private:
    const store::Ref &m_ref;
};

inline const store::ActionProvider<GeoResourceAction> geoResourceActionProvider{"geoResourceActionProvider"};

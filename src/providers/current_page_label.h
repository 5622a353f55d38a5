#pragma once

#include "common/store/store.h"
#include "enums/enums.h"

// The page shown. The navigation views write it; view-free code (the group refresh trigger) reads it,
// so it lives here rather than with the views.
class CurrentPageLabel : public store::AutoDisposeNotifierMixin<PageLabel>
{
  public:
    PageLabel build() { return PageLabel::dashboard; }
};

inline const store::NotifierProvider<CurrentPageLabel> currentPageLabelProvider{"currentPageLabelProvider",
                                                                                store::Lifetime::KeepAlive};

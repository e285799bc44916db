// The root interface of the object model.
#pragma once

#include "pellin/interface_id.h"

namespace pellin {

#pragma GCC visibility push(default)

// Every interface derives from PellinUnknown; objects count their own
// references and destroy themselves when the last one goes. The virtual
// operations are in this slot order, which callers across libraries rely on.
// Counts may change on any thread; everything else is the object's own
// business.
class PellinUnknown {
  public:
    // {4F9CB3F7-C5DF-4F33-B5A5-784CDF9C3FB9}
    static constexpr InterfaceId kInterfaceId{{0xF7, 0xB3, 0x9C, 0x4F, 0xDF, 0xC5, 0x33, 0x4F, 0xB5,
                                               0xA5, 0x78, 0x4C, 0xDF, 0x9C, 0x3F, 0xB9}};

    virtual void AddReference() = 0;
    // Drops one reference; the last one destroys the object.
    virtual void ReleaseReference() = 0;
    virtual ~PellinUnknown() = default;
    // As QueryInterfaceUncounted, and on success one reference is added to
    // the object stored in *object.
    virtual Result QueryInterface(const InterfaceId& id, PellinUnknown** object) = 0;
    // Stores the object seen as interface id in *object and answers
    // kResultSuccess, or stores null and answers kResultNoInterface. Adds no
    // reference.
    virtual Result QueryInterfaceUncounted(const InterfaceId& id, PellinUnknown** object) = 0;
};

#pragma GCC visibility pop

}  // namespace pellin

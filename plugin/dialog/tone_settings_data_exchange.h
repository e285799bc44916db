// The object through which the settings request and the tone settings dialog
// hand the settings to each other.
#pragma once

#include <atomic>
#include <cstdint>

#include "entry/settings_record.h"
#include "pellin/object_ptr.h"
#include "pellin/pellin_unknown.h"

namespace testora {

// Seen by the dialog; the virtual operations follow PellinUnknown's in this
// slot order. One thread at a time (the settings request's, and the modal
// dialog within it) uses the settings and the cancelled mark.
class IToneSettingsDialogDataExchange : public pellin::PellinUnknown {
  public:
    // {9834A424-22D7-4E14-8F9A-6E0C194934D2}
    static constexpr pellin::InterfaceId kInterfaceId{{0x24, 0xA4, 0x34, 0x98, 0xD7, 0x22, 0x14,
                                                       0x4E, 0x8F, 0x9A, 0x6E, 0x0C, 0x19, 0x49,
                                                       0x34, 0xD2}};

    // Copies all eight words in and clears the cancelled mark.
    virtual void SetSettings(const SettingsRecord& settings) = 0;
    // Copies all eight words out; the mark is left alone.
    virtual void GetSettings(SettingsRecord& settings) = 0;
    virtual void MarkCancelled() = 0;
};

// The one implementation. Holds no references to anything.
class ToneSettingsDialogDataExchange final : public IToneSettingsDialogDataExchange {
  public:
    // A new object from the global allocator, holding the default settings,
    // not cancelled, with the one reference stored in object. Leaves object
    // empty when the allocation fails.
    static void Create(pellin::ObjectPtr<ToneSettingsDialogDataExchange>& object);

    void AddReference() override;
    void ReleaseReference() override;
    ~ToneSettingsDialogDataExchange() override;
    // Its own interface first, then PellinUnknown; both give this object.
    pellin::Result QueryInterface(const pellin::InterfaceId& id,
                                  pellin::PellinUnknown** object) override;
    pellin::Result QueryInterfaceUncounted(const pellin::InterfaceId& id,
                                           pellin::PellinUnknown** object) override;
    void SetSettings(const SettingsRecord& settings) override;
    void GetSettings(SettingsRecord& settings) override;
    void MarkCancelled() override;

    // Stores this object in self with a reference of its own; returns self.
    virtual pellin::ObjectPtr<IToneSettingsDialogDataExchange>& GetSelfReference(
        pellin::ObjectPtr<IToneSettingsDialogDataExchange>& self);

    // True once MarkCancelled has run with no SetSettings after it.
    bool IsCancelled() const { return mCancelled; }
    // The references held now, for diagnostics and tests.
    std::int32_t ReferenceCount() const { return mRefCount.load(); }

  private:
    ToneSettingsDialogDataExchange() = default;

    std::atomic<std::int32_t> mRefCount{0};
    SettingsRecord mSettings = DefaultSettingsRecord();
    bool mCancelled = false;
};

}  // namespace testora

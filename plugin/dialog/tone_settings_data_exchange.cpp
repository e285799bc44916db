/*
 * Holds one settings record and a cancelled mark between the settings request and the dialog, with
 * a lifetime governed by an atomic reference count. The request puts the settings in, the dialog
 * takes a copy and either stores a new one or sets the mark, and the request then reads the
 * outcome.
 */
#include "dialog/tone_settings_data_exchange.h"

#include <new>

namespace testora {

void ToneSettingsDialogDataExchange::Create(
    pellin::ObjectPtr<ToneSettingsDialogDataExchange>& object) {
    // The count starts at 0 and the smart pointer takes the first reference. The nothrow form
    // turns an allocation failure into a null pointer instead of an exception.
    object = pellin::ObjectPtr<ToneSettingsDialogDataExchange>(
        new (std::nothrow) ToneSettingsDialogDataExchange());
}

void ToneSettingsDialogDataExchange::AddReference() {
    mRefCount.fetch_add(1);
}

void ToneSettingsDialogDataExchange::ReleaseReference() {
    // fetch_sub returns the count before the decrement, so 1 means the last reference has just
    // gone. No member may be touched after the delete.
    if (mRefCount.fetch_sub(1) == 1) {
        delete this;
    }
}

ToneSettingsDialogDataExchange::~ToneSettingsDialogDataExchange() = default;

pellin::Result ToneSettingsDialogDataExchange::QueryInterface(const pellin::InterfaceId& id,
                                                              pellin::PellinUnknown** object) {
    const pellin::Result result = QueryInterfaceUncounted(id, object);
    if (result >= 0) {
        (*object)->AddReference();
    }
    return result;
}

// Gives the pointer without taking a reference; QueryInterface adds one on success.
pellin::Result ToneSettingsDialogDataExchange::QueryInterfaceUncounted(
    const pellin::InterfaceId& id, pellin::PellinUnknown** object) {
    pellin::Result result = pellin::kResultSuccess;
    if (id == IToneSettingsDialogDataExchange::kInterfaceId) {
        *object = this;
    } else {
        *object = nullptr;
        result = pellin::kResultNoInterface;
    }
    // A request for the base interface fails the first test, which sets kResultNoInterface, and is
    // turned into a success here.
    if (result < 0 && id == pellin::PellinUnknown::kInterfaceId) {
        *object = this;
        result = pellin::kResultSuccess;
    }
    return result;
}

void ToneSettingsDialogDataExchange::SetSettings(const SettingsRecord& settings) {
    mSettings = settings;
    mCancelled = false;
}

void ToneSettingsDialogDataExchange::GetSettings(SettingsRecord& settings) {
    settings = mSettings;
}

void ToneSettingsDialogDataExchange::MarkCancelled() {
    mCancelled = true;
}

pellin::ObjectPtr<IToneSettingsDialogDataExchange>&
ToneSettingsDialogDataExchange::GetSelfReference(
    pellin::ObjectPtr<IToneSettingsDialogDataExchange>& self) {
    self = pellin::ObjectPtr<IToneSettingsDialogDataExchange>(this);
    return self;
}

}  // namespace testora

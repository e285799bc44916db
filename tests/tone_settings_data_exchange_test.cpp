// The settings exchange object: queries, counts, settings and the cancelled
// mark.
#include "dialog/tone_settings_data_exchange.h"
#include "sdk/records.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using pellin::ObjectPtr;
using pellin::PellinUnknown;
using testora::IToneSettingsDialogDataExchange;
using testora::SettingsRecord;
using testora::ToneSettingsDialogDataExchange;

// The comparison covers the whole record, so a change to any field fails the test. Floats are
// compared by their bits: 0.0f and -0.0f would count as different.
bool SameBytes(const SettingsRecord& a, const SettingsRecord& b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// Only its address is used: a value a query must overwrite.
class Counterfeit final : public PellinUnknown {
  public:
    // Counting does nothing because the marker lives on the test's stack and no reference may
    // decide its lifetime.
    void AddReference() override {}
    void ReleaseReference() override {}
    pellin::Result QueryInterface(const pellin::InterfaceId&, PellinUnknown**) override {
        return -1;
    }
    pellin::Result QueryInterfaceUncounted(const pellin::InterfaceId&, PellinUnknown**) override {
        return -1;
    }
};

// Create fills the pointer passed to it, and the caller ends up with the sole reference, which the
// first test checks as a count of 1.
ObjectPtr<ToneSettingsDialogDataExchange> NewExchange() {
    ObjectPtr<ToneSettingsDialogDataExchange> exchange;
    ToneSettingsDialogDataExchange::Create(exchange);
    return exchange;
}

TEST(ToneSettingsDataExchangeTest, ANewObjectHoldsTheDefaultsUncancelled) {
    const auto exchange = NewExchange();
    ASSERT_TRUE(exchange);
    EXPECT_EQ(exchange->ReferenceCount(), 1);
    EXPECT_FALSE(exchange->IsCancelled());
    SettingsRecord settings{};
    exchange->GetSettings(settings);
    EXPECT_TRUE(SameBytes(settings, testora::DefaultSettingsRecord()));
}

TEST(ToneSettingsDataExchangeTest, QueriesAnswerTwoIdentifiersWithTheSameObject) {
    const auto exchange = NewExchange();
    struct Case {
        pellin::InterfaceId id;
        bool found;
    };
    const Case cases[] = {
        {IToneSettingsDialogDataExchange::kInterfaceId, true},
        {PellinUnknown::kInterfaceId, true},
        {pellin::InterfaceId{}, false},
        {pellin::InterfaceId{{0x24, 0xA4, 0x34, 0x98, 0xD7, 0x22, 0x14, 0x4E, 0x8F, 0x9A, 0x6E,
                              0x0C, 0x19, 0x49, 0x34, 0xD3}},
         false},
    };
    Counterfeit marker;
    for (const Case& c : cases) {
        // Both query forms must give the same answer and the same pointer. They differ only in the
        // count, which rises from 1 to 2 after a counted query that succeeds.
        for (const bool counted : {false, true}) {
            // Starting from a non-null address proves that a refused query writes null itself and
            // doesn't just leave the pointer alone.
            PellinUnknown* object = &marker;  // always overwritten
            const pellin::Result result = counted
                                              ? exchange->QueryInterface(c.id, &object)
                                              : exchange->QueryInterfaceUncounted(c.id, &object);
            EXPECT_EQ(result, c.found ? 0 : pellin::kResultNoInterface);
            EXPECT_EQ(object, c.found ? static_cast<PellinUnknown*>(exchange.Get()) : nullptr);
            EXPECT_EQ(exchange->ReferenceCount(), counted && c.found ? 2 : 1);
            // Giving the reference back returns the count to 1, which the next round of the loop
            // relies on.
            if (counted && c.found) {
                object->ReleaseReference();
            }
        }
    }
}

TEST(ToneSettingsDataExchangeTest, TheLaterOfSetAndCancelDecides) {
    const auto exchange = NewExchange();
    SettingsRecord edited = testora::DefaultSettingsRecord();
    edited.frequency = 440.0f;
    edited.toneMode = sdk::settings::kToneModeIdentification;

    exchange->MarkCancelled();
    EXPECT_TRUE(exchange->IsCancelled());
    // Storing settings clears an earlier cancelled mark, so the last of the two calls wins.
    exchange->SetSettings(edited);
    EXPECT_FALSE(exchange->IsCancelled());
    exchange->MarkCancelled();
    EXPECT_TRUE(exchange->IsCancelled());

    SettingsRecord out{};
    exchange->GetSettings(out);
    // The second MarkCancelled came after SetSettings, yet the edited record is still there:
    // cancelling sets the mark and leaves the settings untouched.
    EXPECT_TRUE(SameBytes(out, edited));
    EXPECT_TRUE(exchange->IsCancelled());  // reading leaves the mark
}

TEST(ToneSettingsDataExchangeTest, ConversionsAndSelfReferencesCount) {
    auto exchange = NewExchange();
    ObjectPtr<PellinUnknown> unknown(exchange);
    EXPECT_EQ(exchange->ReferenceCount(), 2);
    {
        ObjectPtr<IToneSettingsDialogDataExchange> back(unknown);
        EXPECT_EQ(exchange->ReferenceCount(), 3);
        ObjectPtr<IToneSettingsDialogDataExchange> self;
        // GetSelfReference fills the pointer it is given with a counted reference and returns that
        // same pointer, not a copy.
        EXPECT_EQ(&exchange->GetSelfReference(self), &self);
        EXPECT_EQ(self.Get(), back.Get());
        EXPECT_EQ(exchange->ReferenceCount(), 4);
    }
    // The inner scope's end drops the count from 4 to 2, and this reset takes it to 1.
    unknown.Reset();
    EXPECT_EQ(exchange->ReferenceCount(), 1);  // still alive: the last reference is ours
    exchange->MarkCancelled();
    exchange.Reset();  // the last release destroys it (the sanitizers see a double free or leak)
}

}  // namespace

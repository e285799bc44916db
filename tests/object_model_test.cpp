// Counted pointers of the object model: references, conversions, emptiness.
#include <gtest/gtest.h>

#include <string>

#include "pellin/exception.h"
#include "pellin/object_ptr.h"
#include "pellin/pellin_unknown.h"

namespace {

using pellin::InterfaceId;
using pellin::ObjectPtr;
using pellin::PellinUnknown;

// Exercises the counted pointer with a small object that records its references, queries and
// destruction. Two interfaces set up the two outcomes of a conversion: the object answers to one
// identifier and refuses the other. The tests read the counters after each copy, move or
// conversion, so a reference that is lost or added twice shows up as a wrong number.
constexpr InterfaceId kOtherId{{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}};

class IOther : public PellinUnknown {
  public:
    // Hides the identifier inherited from PellinUnknown; without it IOther::kInterfaceId would
    // name the base interface.
    static constexpr InterfaceId kInterfaceId = kOtherId;
};

// No object here answers to this identifier, so converting to IMissing is the failing case.
class IMissing : public PellinUnknown {
  public:
    static constexpr InterfaceId kInterfaceId{
        {16, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1}};
};

// Offers PellinUnknown and IOther; counts what happens to it.
class Counted final : public IOther {
  public:
    // Keeps a reference to the test's counter, which must outlive the object. The count starts at
    // 0, so the first pointer to take the object brings it to 1.
    explicit Counted(int& destroyed) : mDestroyed(destroyed) {}
    ~Counted() override { ++mDestroyed; }
    void AddReference() override { ++mCount; }
    // The object deletes itself, so it must come from new, and nothing may touch it after the last
    // release.
    void ReleaseReference() override {
        if (--mCount == 0) {
            delete this;
        }
    }
    pellin::Result QueryInterface(const InterfaceId& id, PellinUnknown** object) override {
        const auto result = QueryInterfaceUncounted(id, object);
        // Failures are negative results, so a reference is added only when an object was handed
        // out.
        if (result >= 0) {
            AddReference();
        }
        return result;
    }
    pellin::Result QueryInterfaceUncounted(const InterfaceId& id, PellinUnknown** object) override {
        // QueryInterface passes through here as well, so both kinds of query are counted.
        ++mQueries;
        const bool known = id == PellinUnknown::kInterfaceId || id == IOther::kInterfaceId;
        *object = known ? this : nullptr;
        return known ? pellin::kResultSuccess : pellin::kResultNoInterface;
    }
    int mCount = 0;
    int mQueries = 0;

  private:
    int& mDestroyed;
};

TEST(ObjectModelTest, IdentifiersCompareAllSixteenBytes) {
    for (int i = 0; i < 16; ++i) {
        InterfaceId changed = kOtherId;
        changed.bytes[i] ^= 0x80;
        EXPECT_FALSE(changed == kOtherId) << "byte " << i;
    }
    // Compares a copy at another address, so equality has to rest on the bytes and not on
    // identity.
    EXPECT_TRUE(InterfaceId(kOtherId) == kOtherId);
    EXPECT_EQ(pellin::kResultNoInterface, -1609957375);
}

TEST(ObjectModelTest, CopiesCountAndTheLastReleaseDestroysOnce) {
    int destroyed = 0;
    auto* object = new Counted(destroyed);
    {
        ObjectPtr<IOther> first(object);
        EXPECT_EQ(object->mCount, 1);
        {
            ObjectPtr<IOther> second = first;
            EXPECT_EQ(object->mCount, 2);
            // The move passes on the reference that second held, so the count stays at 2. At the
            // end of the block only third releases, which gives 1.
            ObjectPtr<IOther> third = std::move(second);
            EXPECT_EQ(object->mCount, 2);
            EXPECT_FALSE(second);
        }
        EXPECT_EQ(object->mCount, 1);
        EXPECT_EQ(destroyed, 0);
    }
    EXPECT_EQ(destroyed, 1);
}

TEST(ObjectModelTest, ConstructionByConversionQueriesAndKeepsCountsRight) {
    int destroyed = 0;
    ObjectPtr<IOther> source(new Counted(destroyed));
    auto* object = static_cast<Counted*>(source.Get());

    ObjectPtr<PellinUnknown> unknown(source);  // succeeds: one more reference
    EXPECT_EQ(unknown.Get(), static_cast<PellinUnknown*>(object));
    EXPECT_EQ(object->mCount, 2);

    ObjectPtr<IMissing> missing(unknown);  // fails: the added reference is released
    EXPECT_FALSE(missing);
    EXPECT_EQ(object->mCount, 2);

    const int queries = object->mQueries;
    // The braces matter: with parentheses this line would declare a function instead of a pointer.
    ObjectPtr<IOther> fromEmpty{ObjectPtr<PellinUnknown>()};
    EXPECT_FALSE(fromEmpty);
    EXPECT_EQ(object->mQueries, queries);
}

TEST(ObjectModelTest, MovingAssignmentByConversion) {
    int destroyed = 0;
    ObjectPtr<IOther> held(new Counted(destroyed));
    ObjectPtr<PellinUnknown> source(new Counted(destroyed));
    // Two steps down, first to IOther and then to Counted, because the pointer is held as the base
    // interface.
    auto* sourceObject = static_cast<Counted*>(static_cast<IOther*>(source.Get()));

    ObjectPtr<IMissing> untouched;
    untouched = std::move(source);  // query fails: both stay
    EXPECT_FALSE(untouched);
    EXPECT_TRUE(source);
    EXPECT_EQ(sourceObject->mCount, 1);

    // Both objects share the destroyed counter, so 1 means that only the object held before is
    // gone.
    held = std::move(source);  // succeeds: the reference moves, the old object goes
    EXPECT_FALSE(source);
    EXPECT_EQ(held.Get(), static_cast<IOther*>(sourceObject));
    EXPECT_EQ(sourceObject->mCount, 1);
    EXPECT_EQ(destroyed, 1);

    // Unlike a usual move assignment, an empty source does not clear the target.
    held = ObjectPtr<PellinUnknown>();  // empty source: nothing happens
    EXPECT_TRUE(held);
}

TEST(ObjectModelTest, ReachingThroughAnEmptyPointerThrows) {
    ObjectPtr<IOther> empty;
    // A try block instead of EXPECT_THROW, so that the message can be checked; the cast then
    // confirms the derived type behind the base reference.
    try {
        empty->AddReference();
        FAIL() << "no exception";
    } catch (const pellin::Exception& e) {
        EXPECT_EQ(std::string(e.what()), "A NULL interface pointer has been dereferenced.");
        EXPECT_NE(dynamic_cast<const pellin::NullInterfaceException*>(&e), nullptr);
    }
    EXPECT_THROW(*empty, pellin::NullInterfaceException);
}

}  // namespace

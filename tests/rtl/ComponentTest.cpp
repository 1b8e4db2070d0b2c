/*
 * Checks the ownership, design mode, loading state and lookup of components, and the class names
 * that exceptions report. Components made with new are handed to an owner on the stack, which
 * frees them when it leaves scope, so most tests delete nothing themselves.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/rtl/Component.h"
#include "platform/rtl/Exception.h"

namespace {

// Tags in the order the probes died, kept outside them so that it can be read afterwards. A test
// that uses it clears it first.
std::vector<std::string> destroyed;

class TProbe : public TComponent {
    LUMORA_CLASS(TProbe, TComponent)
public:
    TProbe(TComponent *AOwner, std::string Tag) : TComponent(AOwner), tag_(std::move(Tag)) {}
    ~TProbe() override { destroyed.push_back(tag_); }
    int loadedCalls = 0;
    // Starts as true so that the check for false fails if Loaded did not run.
    bool loadingDuringLoaded = true;

protected:
    void Loaded() override
    {
        TComponent::Loaded();
        ++loadedCalls;
        loadingDuringLoaded = (ComponentState() & csLoading) != 0;
    }

private:
    std::string tag_;
};

// Construction fails after the base is built, as a duplicate collection does.
class TFailing : public TComponent {
public:
    // The base destructor still runs after this throw, while TFailing's own does not.
    explicit TFailing(TComponent *AOwner) : TComponent(AOwner) { throw Exception("refused"); }
};

TEST(Component, OwnerFreesItsComponentsNewestFirst)
{
    destroyed.clear();
    {
        TProbe owner(nullptr, "owner");
        new TProbe(&owner, "first");
        new TProbe(&owner, "second");
        auto *early = new TProbe(&owner, "early");
        new TProbe(&owner, "third");
        // A component deleted by hand leaves its owner's list; otherwise the owner would free it a
        // second time.
        delete early;
        EXPECT_EQ(owner.ComponentCount(), 3);
    }
    // "owner" comes before its components because the probe's destructor body runs before the base
    // class frees them.
    EXPECT_EQ(destroyed, (std::vector<std::string>{"early", "owner", "third", "second", "first"}));
}

TEST(Component, AFailedConstructionLeavesTheOwner)
{
    TComponent owner(nullptr);
    EXPECT_THROW(TFailing{&owner}, Exception);
    // An entry left behind would point at freed memory.
    EXPECT_EQ(owner.ComponentCount(), 0);
}

TEST(Component, TakesDesignModeFromItsOwner)
{
    TComponent designer(nullptr);
    designer.SetDesigning(true);
    TComponent running(nullptr);
    auto *a = new TComponent(&designer);
    auto *b = new TComponent(&running);
    EXPECT_TRUE(a->Designing());
    EXPECT_FALSE(b->Designing());
    EXPECT_EQ(a->Owner(), &designer);
}

TEST(Component, EndLoadingClearsTheFlagAndCallsLoaded)
{
    TProbe probe(nullptr, "p");
    probe.BeginLoading();
    EXPECT_NE(probe.ComponentState() & csLoading, 0);
    probe.EndLoading();
    EXPECT_EQ(probe.loadedCalls, 1);
    EXPECT_FALSE(probe.loadingDuringLoaded);
    EXPECT_EQ(probe.ComponentState() & csLoading, 0);
}

TEST(Component, NamesAndLookup)
{
    TComponent owner(nullptr);
    auto *spis = new TComponent(&owner);
    spis->SetName("SPIs1");
    // Names are found without regard to case.
    EXPECT_EQ(owner.FindComponent("spis1"), spis);
    EXPECT_EQ(owner.FindComponent(""), nullptr);
    EXPECT_EQ(owner.Components(0), spis);
    try {
        owner.Components(1);
        ADD_FAILURE() << "no EListError";
    } catch (const EListError &e) {
        EXPECT_EQ(e.Message(), "リストのインデックスが範囲を超えています (1)");
    }
    EXPECT_TRUE(spis->InheritsFrom(TComponent::ClassInfo()));
    EXPECT_STREQ(spis->ClassName(), "TComponent");
}

TEST(Exception, ClassNamesAndTheSilentAbort)
{
    EXPECT_STREQ(EFOpenError("x").ClassName(), "EFOpenError");
    EXPECT_STREQ(EAbort().ClassName(), "EAbort");
    EXPECT_EQ(EAbort().Message(), "Operation aborted");
    try {
        throw EWriteError("Stream write error");
    } catch (const EStreamError &e) {
        EXPECT_STREQ(e.what(), "Stream write error");
        EXPECT_STREQ(e.ClassName(), "EWriteError");
    }
}

} // namespace

/*
 * Checks the index rules of the two list classes and the order in which a string list sorts. The
 * order depends on the process-wide locale, so a sorting test holds a TCollation for as long as it
 * needs one. Expected orders are either written out or, for random names, checked against
 * AnsiCompareText, with equal names staying in the order they came.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "platform/rtl/Exception.h"
#include "platform/rtl/List.h"
#include "platform/rtl/StringList.h"
#include "platform/rtl/Text.h"
#include "tests/common/TestSystem.h"

namespace {

// Switches the collation for one test and back to "C" afterwards.
class TCollation {
public:
    // A locale that is not installed gives null and leaves the current one in force, so callers
    // ask Ok before they rely on it.
    explicit TCollation(const char *Name) : ok_(std::setlocale(LC_ALL, Name) != nullptr) {}
    ~TCollation() { std::setlocale(LC_ALL, "C"); }
    bool Ok() const { return ok_; }

private:
    bool ok_;
};

// Adds the names to an unsorted list and sorts them in one go, so the input order decides between
// equal names.
std::vector<std::string> Sorted(std::vector<std::string> Names)
{
    TStringList list;
    for (auto &n : Names)
        list.Add(n);
    list.Sort();
    return list.Items();
}

// Action must raise EListError itself; a call that returns is recorded as a failure. Another kind
// of exception passes through and fails the test.
void ExpectListIndexError(const std::function<void()> &Action, const char *Message)
{
    try {
        Action();
        ADD_FAILURE() << "no EListError for " << Message;
    } catch (const EListError &e) {
        EXPECT_EQ(e.Message(), Message);
        EXPECT_STREQ(e.ClassName(), "EListError");
    }
}

TEST(StringList, IsPlainByDefault)
{
    TStringList list;
    EXPECT_FALSE(list.Sorted());
    EXPECT_EQ(list.Add("b"), 0);
    EXPECT_EQ(list.Add("a"), 1);
    EXPECT_EQ(list.Add("b"), 2);
    EXPECT_EQ(list.Items(), (std::vector<std::string>{"b", "a", "b"}));
}

TEST(StringList, IndexErrorsCarryTheIndexAndChangeNothing)
{
    TStringList list;
    list.Add("one");
    list.Add("two");
    // With two items, 2 is already out of range for Get and Delete, while Insert accepts it and
    // refuses 3.
    const std::pair<std::function<void()>, const char *> cases[] = {
        {[&] { list.Get(2); }, "リストのインデックスが範囲を超えています (2)"},
        {[&] { list.Get(-1); }, "リストのインデックスが範囲を超えています (-1)"},
        {[&] { list.Put(5, "x"); }, "リストのインデックスが範囲を超えています (5)"},
        {[&] { list.Insert(3, "x"); }, "リストのインデックスが範囲を超えています (3)"},
        {[&] { list.Insert(-2, "x"); }, "リストのインデックスが範囲を超えています (-2)"},
        {[&] { list.Delete(2); }, "リストのインデックスが範囲を超えています (2)"},
        {[&] { (void)list[2147483647]; }, "リストのインデックスが範囲を超えています (2147483647)"},
    };
    for (const auto &[action, message] : cases)
        ExpectListIndexError(action, message);
    EXPECT_EQ(list.Items(), (std::vector<std::string>{"one", "two"}));

    // An index equal to the count appends.
    list.Insert(2, "three");
    list.Insert(0, "zero");
    EXPECT_EQ(list.Items(), (std::vector<std::string>{"zero", "one", "two", "three"}));
}

TEST(List, IndexErrorsCarryTheIndexAndChangeNothing)
{
    int a = 0, b = 0;
    TList list;
    list.Add(&a);
    list.Add(&b);
    const std::pair<std::function<void()>, const char *> cases[] = {
        {[&] { list.Get(2); }, "リストのインデックスが範囲を超えています (2)"},
        {[&] { list.Get(-1); }, "リストのインデックスが範囲を超えています (-1)"},
        {[&] { list.Put(2, &a); }, "リストのインデックスが範囲を超えています (2)"},
        {[&] { list.Insert(3, &a); }, "リストのインデックスが範囲を超えています (3)"},
        {[&] { list.Delete(-7); }, "リストのインデックスが範囲を超えています (-7)"},
    };
    for (const auto &[action, message] : cases)
        ExpectListIndexError(action, message);
    ASSERT_EQ(list.Count(), 2);
    EXPECT_EQ(list[0], &a);
    EXPECT_EQ(list[1], &b);
    // Remove returns the index the item had. The items behind it move up, so b is found at 0
    // afterwards.
    EXPECT_EQ(list.Remove(&a), 0);
    EXPECT_EQ(list.IndexOf(&a), -1);
    EXPECT_EQ(list.IndexOf(&b), 0);
}

TEST(StringList, CLocaleSortsByAsciiFoldedBytesKeepingEqualNamesInOrder)
{
    if (OnWindows())
        GTEST_SKIP() << "Windows sorts by its own sort keys, not by the C locale";
    TCollation c("C");
    // The underscore comes after the letters because they compare as capitals, whose bytes lie
    // below it. "é" begins with a byte above ASCII and goes last. The three spellings of a.jpg
    // keep their input order.
    EXPECT_EQ(Sorted({"b.jpg", "A.jpg", "_x.jpg", "a.JPG", "C.jpg", "a.jpg", "é.jpg", "1.jpg"}),
              (std::vector<std::string>{"1.jpg", "A.jpg", "a.JPG", "a.jpg", "b.jpg", "C.jpg", "_x.jpg", "é.jpg"}));
}

TEST(StringList, Utf8LocaleSortsCaseInsensitively)
{
    TCollation c("C.UTF-8");
    if (!c.Ok())
        GTEST_SKIP() << "no C.UTF-8 locale";
    // Folded in the locale, "É" meets "é"; ASCII names keep the order they
    // have in "C", "_" after the letters.
    EXPECT_EQ(Sorted({"b.jpg", "É.jpg", "A.jpg", "_x.jpg", "é.jpg", "a.jpg", "Z.jpg"}),
              (std::vector<std::string>{"A.jpg", "a.jpg", "b.jpg", "Z.jpg", "_x.jpg", "É.jpg", "é.jpg"}));
}

// Random names, some of them not valid in the locale's encoding: the sort's
// order must be AnsiCompareText's, and equal names must end side by side in
// the order they came in.
void CheckSortAgreesWithCompare()
{
    // The fixed seed gives the same names on each run, so a failure can be repeated.
    std::mt19937 random(7);
    const char *pieces[] = {"a", "A", "b", "B", "_", ".", "é", "É", "写", "\xFF", "\xC3", "1", "z"};
    std::vector<std::string> names;
    for (int i = 0; i < 2000; ++i) {
        std::string name;
        for (int k = random() % 4 + 1; k > 0; --k)
            name += pieces[random() % std::size(pieces)];
        // The number makes each random name different, which leaves the pairs below to test equal
        // names.
        names.push_back(name + "#" + std::to_string(i));
    }
    // Pairs that differ only in case, tagged with their arrival.
    for (int i = 0; i < 50; ++i) {
        // The remainder makes five groups, each with ten of both spellings in turn.
        names.push_back("Same" + std::to_string(i % 5));
        names.push_back("sAME" + std::to_string(i % 5));
    }
    TStringList list;
    for (auto &n : names)
        list.Add(n);
    list.Sort();
    ASSERT_EQ(list.Count(), static_cast<int>(names.size()));
    // Neighbours are enough to compare for an order that is consistent.
    for (int i = 0; i + 1 < list.Count(); ++i)
        ASSERT_LE(AnsiCompareText(list[i], list[i + 1]), 0) << list[i] << " / " << list[i + 1];

    for (int g = 0; g < 5; ++g) {
        const std::string tail = std::to_string(g);
        std::vector<std::string> run;
        int first = -1, last = -1;
        for (int i = 0; i < list.Count(); ++i) {
            if (SameText(list[i], "same" + tail)) {
                if (first < 0)
                    first = i;
                last = i;
                run.push_back(list[i]);
            }
        }
        // The span from first to last counts whatever lies between, so 20 means that the whole
        // group is there with no stranger inside.
        EXPECT_EQ(last - first + 1, 20) << "equal names are not side by side";
        // The spellings must alternate as they were added; a sort that is not stable would mix
        // them.
        for (size_t k = 0; k < run.size(); ++k)
            EXPECT_EQ(run[k], (k % 2 == 0 ? "Same" : "sAME") + tail);
    }
}

TEST(StringList, SortAgreesWithAnsiCompareTextInC)
{
    TCollation c("C");
    CheckSortAgreesWithCompare();
}

TEST(StringList, SortAgreesWithAnsiCompareTextInUtf8Locales)
{
    int tried = 0;
    for (const char *name : {"C.UTF-8", "en_US.UTF-8", "ja_JP.UTF-8", "de_DE.UTF-8"}) {
        // Goes back to "C" at the end of each round, also when the round is skipped.
        TCollation c(name);
        if (!c.Ok())
            continue;
        SCOPED_TRACE(name);
        ++tried;
        CheckSortAgreesWithCompare();
    }
    // With no locale to try, the test reports a skip instead of passing without a check.
    if (tried == 0)
        GTEST_SKIP() << "no UTF-8 locale";
}

TEST(StringList, SortedListInsertsAfterEqualNames)
{
    TCollation c("C");
    TStringList list;
    list.Add("b");
    list.Add("A");
    // Switching sorting on also sorts what the list already holds.
    list.SetSorted(true);
    EXPECT_EQ(list.Items(), (std::vector<std::string>{"A", "b"}));
    // Equal to "A" at 0, so it goes behind it to 1. In the same way "B" lands behind "b" at 3.
    EXPECT_EQ(list.Add("a"), 1);
    EXPECT_EQ(list.Add("B"), 3);
    EXPECT_EQ(list.Add("0"), 0);
    EXPECT_EQ(list.Items(), (std::vector<std::string>{"0", "A", "a", "b", "B"}));
}

} // namespace

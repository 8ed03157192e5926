#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/core/log_capture.h"
#include "core/name_property.h"
#include "core/name_reference.h"
#include "core/object_directory.h"
#include "core/prototype_source.h"
#include "core/vask_object.h"

namespace
{
// An engine object of one directory, with one property that names another
// object and a journal of what its reference tells it.
class THING : public VASK_OBJECT
{
public:
  THING(OBJECT_DIRECTORY* directory, std::vector<std::string>* journal)
      : m_Directory(directory), m_Journal(journal), m_Target(this)
  {
  }

  static THING* Make(OBJECT_DIRECTORY* directory, const char* name, const char* target = nullptr,
                     std::vector<std::string>* journal = nullptr)
  {
    THING* thing = new THING(directory, journal);
    thing->GetProperties().Create("Name", TYPED_VALUE(name));
    if (target)
      thing->GetProperties().Create("Target", TYPED_VALUE(target));
    EXPECT_TRUE(thing->Initialise(nullptr));
    if (target)
      thing->m_Target.Attach(thing->GetProperties().Find("Target"));
    return thing;
  }

  bool AddDefaultProperties() override
  {
    GetProperties().AddDefault("Name", TYPED_VALUE("Thing"));
    GetProperties().AddDefault("Active", TYPED_VALUE(true));
    return true;
  }
  OBJECT_DIRECTORY* GetDirectory() override { return m_Directory; }
  void OnReferenceRenamed(NAME_REFERENCE*) override { Note("renamed"); }
  void OnReferenceBound(NAME_REFERENCE* reference) override { Note(std::string("bound ") + reference->GetObject()->GetName()); }
  void OnReferenceUnbound(NAME_REFERENCE*) override { Note("unbound"); }

  const char* TargetText() { return GetProperties().Find("Target")->GetValue().GetText(); }

  OBJECT_DIRECTORY* m_Directory;
  std::vector<std::string>* m_Journal;
  NAME_REFERENCE m_Target;

private:
  void Note(const std::string& text)
  {
    if (m_Journal)
      m_Journal->push_back(std::string(GetName()) + ": " + text);
  }
};

// A thing that makes an object named "Made" when its reference binds.
class MAKER : public THING
{
public:
  using THING::THING;
  void OnReferenceBound(NAME_REFERENCE* reference) override
  {
    THING::OnReferenceBound(reference);
    if (!m_Made)
      m_Made = THING::Make(m_Directory, "Made");
  }
  THING* m_Made = nullptr;
};

class PALETTE : public PROTOTYPE_SOURCE
{
public:
  PROPERTY_MANAGER* GetBaseProperties() override { return &m_Base; }
  PROPERTY_MANAGER* GetExtraProperties() override { return &m_Extra; }
  VASK_OBJECT* GetPrototype() override { return m_Prototype; }
  PROPERTY_MANAGER m_Base;
  PROPERTY_MANAGER m_Extra;
  VASK_OBJECT* m_Prototype = nullptr;
};
} // namespace

TEST(ObjectDirectory, LiveNamesAreMadeUnique)
{
  OBJECT_DIRECTORY directory;
  THING* box = THING::Make(&directory, "Box");
  THING* lower = THING::Make(&directory, "box");
  THING* again = THING::Make(&directory, "Box 1");
  EXPECT_STREQ(lower->GetName(), "box 1");
  EXPECT_STREQ(again->GetName(), "Box 2");
  EXPECT_EQ(directory.Find("BOX 2"), again);
  EXPECT_EQ(directory.Find("box"), box);
  EXPECT_EQ(directory.Find("nothing"), nullptr);
  box->Release();
  lower->Release();
  again->Release();
  EXPECT_EQ(directory.GetCount(), 0);
}

TEST(ObjectDirectory, UniqueNameStems)
{
  OBJECT_DIRECTORY directory;
  std::vector<THING*> things;
  things.push_back(THING::Make(&directory, "42"));
  things.push_back(THING::Make(&directory, "42"));
  EXPECT_STREQ(things.back()->GetName(), " 43");
  things.push_back(THING::Make(&directory, "Box7"));
  EXPECT_EQ(directory.MakeUniqueName("Box7"), "Box 8");
  things.push_back(THING::Make(&directory, "Crate 1 2"));
  EXPECT_EQ(directory.MakeUniqueName("Crate 1 2"), "Crate 0");
  EXPECT_EQ(directory.MakeUniqueName("Free"), "Free");
  for (THING* thing : things)
    thing->Release();
}

TEST(ObjectDirectory, ReleaseCountsReferences)
{
  OBJECT_DIRECTORY directory;
  THING* thing = THING::Make(&directory, "Lamp");
  EXPECT_EQ(thing->AddRef(), 2);
  EXPECT_EQ(thing->Release(), 1);
  EXPECT_EQ(directory.Find("Lamp"), thing);
  EXPECT_EQ(thing->Release(), 0);
  EXPECT_EQ(directory.Find("Lamp"), nullptr);
}

TEST(ObjectDirectory, RenameFollowsReferences)
{
  std::vector<std::string> journal;
  OBJECT_DIRECTORY directory;
  THING* door = THING::Make(&directory, "Door");
  THING* key = THING::Make(&directory, "Key", "door", &journal);
  THING* waiter = THING::Make(&directory, "Waiter", "Gate", &journal);
  EXPECT_EQ(key->m_Target.GetObject(), door);
  EXPECT_EQ(waiter->m_Target.GetObject(), nullptr);
  EXPECT_EQ(directory.GetPendingCount(), 1);
  journal.clear();

  door->GetNameProperty()->SetValue(TYPED_VALUE("Gate"));
  EXPECT_EQ(directory.Find("gate"), door);
  EXPECT_EQ(directory.Find("Door"), nullptr);
  EXPECT_STREQ(key->TargetText(), "Gate");
  EXPECT_EQ(key->m_Target.GetObject(), door);
  EXPECT_EQ(waiter->m_Target.GetObject(), door);
  EXPECT_EQ(directory.GetPendingCount(), 0);
  EXPECT_EQ(journal, std::vector<std::string>({"Key: renamed", "Waiter: bound Gate"}));

  door->Release();
  key->Release();
  waiter->Release();
}

TEST(ObjectDirectory, UnregisteredTargetsAreWaitedFor)
{
  std::vector<std::string> journal;
  OBJECT_DIRECTORY directory;
  THING* lamp = THING::Make(&directory, "Lamp");
  THING* user = THING::Make(&directory, "User", "Lamp", &journal);
  journal.clear();
  lamp->Release();
  EXPECT_EQ(user->m_Target.GetObject(), nullptr);
  EXPECT_EQ(journal, std::vector<std::string>({"User: unbound"}));
  THING* second = THING::Make(&directory, "LAMP");
  EXPECT_EQ(user->m_Target.GetObject(), second);
  EXPECT_EQ(journal.back(), "User: bound LAMP");

  // Pointing the property at another object moves the binding.
  THING* other = THING::Make(&directory, "Other");
  journal.clear();
  user->GetProperties().Find("Target")->SetValue(TYPED_VALUE("Other"));
  EXPECT_EQ(user->m_Target.GetObject(), other);
  EXPECT_EQ(journal, std::vector<std::string>({"User: unbound", "User: bound Other"}));
  user->GetProperties().Find("Target")->SetValue(TYPED_VALUE("Nobody"));
  EXPECT_EQ(user->m_Target.GetObject(), nullptr);
  EXPECT_EQ(directory.GetPendingCount(), 1);

  second->Release();
  other->Release();
  user->Release();
  EXPECT_EQ(directory.GetPendingCount(), 0);
}

TEST(ObjectDirectory, NameDestroyedUnderALiveObjectLeavesTheDirectory)
{
  std::vector<std::string> journal;
  OBJECT_DIRECTORY directory;
  THING* lamp = THING::Make(&directory, "Lamp");
  THING* user = THING::Make(&directory, "User", "Lamp", &journal);
  lamp->GetProperties().DeleteAll(); // as reading a new property set into it does
  EXPECT_EQ(lamp->GetNameProperty(), nullptr);
  EXPECT_EQ(directory.Find("Lamp"), nullptr);
  EXPECT_EQ(user->m_Target.GetObject(), nullptr);
  EXPECT_EQ(journal.back(), "User: unbound");
  THING* again = THING::Make(&directory, "Lamp");
  EXPECT_EQ(user->m_Target.GetObject(), again);
  for (THING* thing : {lamp, user, again})
    thing->Release();
  EXPECT_EQ(directory.GetCount(), 0);
}

TEST(ObjectDirectory, BulkLoadingBindsWhenLive)
{
  OBJECT_DIRECTORY directory;
  directory.SetLive(false);
  THING* early = THING::Make(&directory, "Early", "Late");
  THING* first = THING::Make(&directory, "Twin");
  THING* second = THING::Make(&directory, "Twin");
  THING* late = THING::Make(&directory, "Late");
  EXPECT_STREQ(second->GetName(), "Twin"); // kept as stored
  EXPECT_EQ(directory.Find("twin"), first);
  EXPECT_EQ(early->m_Target.GetObject(), nullptr);
  directory.SetLive(true);
  EXPECT_EQ(early->m_Target.GetObject(), late);
  VASK_OBJECT* twin = directory.Find("Twin");
  EXPECT_TRUE(twin == first || twin == second);
  EXPECT_EQ(directory.GetPendingCount(), 0);
  for (THING* thing : {early, first, second, late})
    thing->Release();
}

// An object made by a binding while the directory goes live takes the
// references that wait for it further on.
TEST(ObjectDirectory, AnObjectMadeWhileGoingLiveIsBoundToo)
{
  OBJECT_DIRECTORY directory;
  directory.SetLive(false);
  THING* anchor = THING::Make(&directory, "Anchor");
  MAKER* maker = new MAKER(&directory, nullptr);
  maker->GetProperties().Create("Name", TYPED_VALUE("Maker"));
  maker->GetProperties().Create("Target", TYPED_VALUE("Anchor"));
  ASSERT_TRUE(maker->Initialise(nullptr));
  maker->m_Target.Attach(maker->GetProperties().Find("Target"));
  THING* waiter = THING::Make(&directory, "Waiter", "made");
  directory.SetLive(true);
  ASSERT_NE(maker->m_Made, nullptr);
  EXPECT_EQ(maker->m_Target.GetObject(), anchor);
  EXPECT_EQ(waiter->m_Target.GetObject(), maker->m_Made);
  EXPECT_EQ(directory.GetPendingCount(), 0);
  for (THING* thing : {anchor, static_cast<THING*>(maker), waiter, maker->m_Made})
    thing->Release();
}

// Tearing a game down while bulk loading takes names and waiting references
// out one by one, in and out of order; the directory keeps its order, its
// counts and its bindings through it and after going live again.
TEST(ObjectDirectory, BulkRemovalsKeepOrderAndBindings)
{
  std::vector<std::string> journal;
  OBJECT_DIRECTORY directory;
  THING* target = THING::Make(&directory, "Target");
  std::vector<THING*> users;
  for (int i = 0; i < 12; ++i)
    users.push_back(THING::Make(&directory, ("User " + std::to_string(i)).c_str(), "Target", &journal));
  std::vector<THING*> waiters;
  for (int i = 0; i < 6; ++i)
    waiters.push_back(THING::Make(&directory, ("Waiter " + std::to_string(i)).c_str(), "Later"));
  EXPECT_EQ(directory.GetPendingCount(), 6);

  directory.SetLive(false);
  // Out of order, then in order: more than half the slots empty on the way.
  for (int i : {7, 0, 1, 2, 3, 4, 5, 9})
  {
    users[size_t(i)]->Release();
    users[size_t(i)] = nullptr;
  }
  for (int i : {4, 0, 1})
  {
    waiters[size_t(i)]->Release();
    waiters[size_t(i)] = nullptr;
  }
  EXPECT_EQ(directory.GetCount(), 1 + 4 + 3);
  EXPECT_EQ(directory.GetPendingCount(), 3);
  EXPECT_STREQ(directory.GetAt(1)->GetValue().GetText(), "User 10"); // sorted while it was live
  EXPECT_STREQ(directory.GetAt(7)->GetValue().GetText(), "Waiter 5");
  EXPECT_EQ(directory.GetAt(8), nullptr);
  EXPECT_EQ(directory.GetPendingAt(0), &waiters[2]->m_Target);
  EXPECT_EQ(directory.GetPendingAt(2), &waiters[5]->m_Target);
  EXPECT_EQ(directory.Find("user 8"), users[8]);
  EXPECT_EQ(directory.Find("User 7"), nullptr);

  // The references still bound leave in the order they bound.
  journal.clear();
  target->Release();
  EXPECT_EQ(journal, std::vector<std::string>({"User 6: unbound", "User 8: unbound", "User 10: unbound",
                                               "User 11: unbound"}));
  THING* later = THING::Make(&directory, "Later");
  directory.SetLive(true);
  for (int i : {2, 3, 5})
    EXPECT_EQ(waiters[size_t(i)]->m_Target.GetObject(), later) << i;
  EXPECT_EQ(directory.GetPendingCount(), 4); // the users wait for "Target" again
  THING* again = THING::Make(&directory, "Target");
  for (int i : {6, 8, 10, 11})
    EXPECT_EQ(users[size_t(i)]->m_Target.GetObject(), again) << i;
  EXPECT_EQ(directory.GetPendingCount(), 0);

  for (THING* thing : users)
    if (thing)
      thing->Release();
  for (THING* thing : waiters)
    if (thing)
      thing->Release();
  later->Release();
  again->Release();
  EXPECT_EQ(directory.GetCount(), 0);
  EXPECT_EQ(directory.GetPendingCount(), 0);
}

// Many references bound to one object: those that leave are taken out of the
// middle, and the rest are still told, in the order they bound.
TEST(ObjectDirectory, ManyReferrersLeaveAndStayInOrder)
{
  std::vector<std::string> journal;
  OBJECT_DIRECTORY directory;
  THING* target = THING::Make(&directory, "Target");
  std::vector<THING*> users;
  for (int i = 0; i < 10; ++i)
    users.push_back(THING::Make(&directory, ("U" + std::to_string(i)).c_str(), "Target", &journal));
  for (int i : {0, 2, 3, 4, 5, 6, 8})
  {
    users[size_t(i)]->Release();
    users[size_t(i)] = nullptr;
  }
  EXPECT_EQ(target->GetNameProperty()->GetReferrerCount(), 3);
  EXPECT_EQ(target->GetNameProperty()->GetReferrerAt(1), &users[7]->m_Target);
  journal.clear();
  target->GetNameProperty()->SetValue(TYPED_VALUE("Renamed"));
  EXPECT_EQ(journal, std::vector<std::string>({"U1: renamed", "U7: renamed", "U9: renamed"}));
  journal.clear();
  target->Release();
  EXPECT_EQ(journal, std::vector<std::string>({"U1: unbound", "U7: unbound", "U9: unbound"}));
  for (THING* thing : users)
    if (thing)
      thing->Release();
}

TEST(ObjectDirectory, RegistrationErrors)
{
  LOG_CAPTURE log;
  OBJECT_DIRECTORY directory;
  THING* thing = THING::Make(&directory, "Solo");
  EXPECT_FALSE(thing->FinaliseAndRegisterName());
  EXPECT_EQ(log.m_Lines.back(), "FinaliseAndRegisterName(): Object's name property pointer is already initialised");
  thing->Release();
}

TEST(ObjectDirectory, PrototypePropertiesFillTheObject)
{
  OBJECT_DIRECTORY directory;
  PALETTE palette;
  palette.m_Base.Create("Name", TYPED_VALUE("Barrel"));
  palette.m_Base.Create("Mass", TYPED_VALUE(5));
  palette.m_Base.Create("Colour", TYPED_VALUE("Red"), PROPERTY::OVERRIDE);
  palette.m_Extra.Create("Mass", TYPED_VALUE(7));
  THING* barrel = new THING(&directory, nullptr);
  barrel->GetProperties().Create("Colour", TYPED_VALUE("Blue"));
  ASSERT_TRUE(barrel->Initialise(&palette));
  EXPECT_STREQ(barrel->GetName(), "Barrel");
  EXPECT_EQ(barrel->GetProperties().Find("Mass")->GetValue().AsInt(), 7);
  EXPECT_EQ(barrel->GetProperties().Find("Colour")->GetValue().AsText(), "Red");
  // No prototype recorded: everything the source gave is saved.
  EXPECT_FALSE(barrel->GetProperties().Find("Mass")->HasFlag(PROPERTY::DEFAULT));
  EXPECT_TRUE(barrel->GetProperties().Find("Active")->HasFlag(PROPERTY::DEFAULT));
  EXPECT_EQ(barrel->GetPrototype(), nullptr);

  palette.m_Prototype = barrel;
  THING* copy = new THING(&directory, nullptr);
  ASSERT_TRUE(copy->Initialise(&palette));
  EXPECT_EQ(copy->GetPrototype(), barrel);
  EXPECT_STREQ(copy->GetName(), "Barrel 1");
  EXPECT_TRUE(copy->GetProperties().Find("Mass")->HasFlag(PROPERTY::DEFAULT));
  copy->Release();
  barrel->Release();
}

// One reference bound to a name is kept apart from the list that a second
// one starts: whatever way the references come and go, the name lists them in
// the order they bound, tells them so of a rename and of its leaving, and
// they wait for the name again.
TEST(ObjectDirectory, ReferrersComeAndGoInOrder)
{
  struct CASE
  {
    std::vector<int> m_Steps; // user i binds; -(i + 1): user i leaves
    std::vector<int> m_Left;  // the users still bound, in order
  };
  const CASE cases[] = {
      {{0}, {0}},
      {{0, 1}, {0, 1}},
      {{0, 1, -1}, {1}},
      {{0, -1, 1}, {1}},
      {{0, 1, -2, -1, 2}, {2}},
      {{0, 1, 2, -2}, {0, 2}},
      {{0, 1, 2, -1, -3, 3}, {1, 3}},
      {{0, -1}, {}},
  };
  for (const CASE& test : cases)
  {
    SCOPED_TRACE(::testing::PrintToString(test.m_Steps));
    std::vector<std::string> journal;
    OBJECT_DIRECTORY directory;
    THING* target = THING::Make(&directory, "Target");
    std::vector<THING*> users(4, nullptr);
    for (int step : test.m_Steps)
    {
      const size_t user = size_t(step >= 0 ? step : -step - 1);
      if (step >= 0)
        users[user] = THING::Make(&directory, ("U" + std::to_string(user)).c_str(), "Target", &journal);
      else
      {
        users[user]->Release();
        users[user] = nullptr;
      }
    }
    NAME_PROPERTY* name = target->GetNameProperty();
    ASSERT_EQ(name->GetReferrerCount(), int(test.m_Left.size()));
    std::vector<std::string> renamed;
    std::vector<std::string> unbound;
    for (size_t i = 0; i < test.m_Left.size(); ++i)
    {
      EXPECT_EQ(name->GetReferrerAt(int(i)), &users[size_t(test.m_Left[i])]->m_Target) << i;
      renamed.push_back("U" + std::to_string(test.m_Left[i]) + ": renamed");
      unbound.push_back("U" + std::to_string(test.m_Left[i]) + ": unbound");
    }
    EXPECT_EQ(name->GetReferrerAt(int(test.m_Left.size())), nullptr);
    journal.clear();
    name->SetValue(TYPED_VALUE("Renamed"));
    EXPECT_EQ(journal, renamed);
    journal.clear();
    target->Release();
    EXPECT_EQ(journal, unbound);
    EXPECT_EQ(directory.GetPendingCount(), int(test.m_Left.size()));
    for (THING* user : users)
      if (user)
      {
        EXPECT_EQ(user->m_Target.GetObject(), nullptr);
        EXPECT_STREQ(user->TargetText(), "Renamed");
        user->Release();
      }
    EXPECT_EQ(directory.GetPendingCount(), 0);
  }
}

// Names read in bulk may share a key (the same name but for case): going live,
// a reference waiting for it binds to the first of them still registered, the
// one the directory then finds by that name.
TEST(ObjectDirectory, GoingLiveBindsTheFirstOfNamesAlike)
{
  struct CASE
  {
    std::vector<const char*> m_Names;
    int m_Released; // released before going live; -1: none
    int m_Bound;
  };
  const CASE cases[] = {
      {{"Twin", "TWIN", "twin"}, -1, 0},
      {{"Twin", "TWIN", "twin"}, 0, 1},
      {{"Twin", "TWIN", "twin"}, 1, 0},
      {{"b", "tWin", "a", "Twin", "zz"}, -1, 1},
      {{"b", "tWin", "a", "Twin", "zz"}, 1, 3},
  };
  for (const CASE& test : cases)
  {
    SCOPED_TRACE(::testing::PrintToString(test.m_Names) + " less " + std::to_string(test.m_Released));
    OBJECT_DIRECTORY directory;
    directory.SetLive(false);
    THING* waiter = THING::Make(&directory, "Waiter", "twin");
    std::vector<THING*> things;
    for (const char* name : test.m_Names)
      things.push_back(THING::Make(&directory, name));
    if (test.m_Released >= 0)
    {
      things[size_t(test.m_Released)]->Release();
      things[size_t(test.m_Released)] = nullptr;
    }
    directory.SetLive(true);
    EXPECT_EQ(waiter->m_Target.GetObject(), things[size_t(test.m_Bound)]);
    EXPECT_EQ(directory.Find("TWIN"), things[size_t(test.m_Bound)]);
    EXPECT_EQ(directory.GetPendingCount(), 0);
    waiter->Release();
    for (THING* thing : things)
      if (thing)
        thing->Release();
  }
}

// A registered name need not be its owner's own name property (one given out
// by hand, or an owner never initialised, or none at all): going live binds
// to such a name exactly as a live directory's lookup does, for the own names
// and the others alike.
TEST(ObjectDirectory, GoingLiveBindsAsTheLiveLookupDoes)
{
  enum OWNER
  {
    OWN,     // the object's own name
    OTHER,   // an object that has a name of its own besides this one
    UNNAMED, // an object without a name property
    NO_OWNER,
  };
  struct CASE
  {
    OWNER m_Owner;
    const char* m_Outcome;
  };
  const CASE cases[] = {
      {OWN, "bound to the owner, listed by its own name"},
      {OTHER, "bound to the owner, listed by its own name"},
      {UNNAMED, "waiting"},
      {NO_OWNER, "waiting"},
  };
  for (const CASE& test : cases)
  {
    SCOPED_TRACE(int(test.m_Owner));
    for (const bool bulk : {true, false})
    {
      SCOPED_TRACE(bulk ? "bulk" : "live");
      OBJECT_DIRECTORY directory;
      directory.SetLive(!bulk);
      THING* host = nullptr;
      NAME_PROPERTY* loose = nullptr;
      if (test.m_Owner == OWN)
        host = THING::Make(&directory, "Goal");
      else
      {
        if (test.m_Owner == OTHER)
          host = THING::Make(&directory, "Host");
        else if (test.m_Owner == UNNAMED)
          host = new THING(&directory, nullptr);
        loose = new NAME_PROPERTY(host, "Goal", 0, -1);
        directory.Register(loose);
      }
      THING* waiter = THING::Make(&directory, "Waiter", "goal");
      directory.SetLive(true);
      NAME_REFERENCE& reference = waiter->m_Target;
      std::string outcome;
      if (reference.GetObject())
      {
        NAME_PROPERTY* own = host ? host->GetNameProperty() : nullptr;
        const bool listed = own && own->GetReferrerCount() == 1 && own->GetReferrerAt(0) == &reference &&
                            (!loose || loose->GetReferrerCount() == 0);
        outcome = std::string(reference.GetObject() == host ? "bound to the owner" : "bound elsewhere") +
                  (listed ? ", listed by its own name" : ", not listed by its own name");
      }
      else
        outcome = reference.IsPending() && directory.GetPendingCount() == 1 ? "waiting" : "lost";
      EXPECT_EQ(outcome, test.m_Outcome);
      waiter->Release();
      delete loose;
      if (host)
        host->Release();
      EXPECT_EQ(directory.GetCount(), 0);
    }
  }
}

#pragma once
// Shared pieces of the game model tests: owning pointers, a recorder of
// message boxes, and stand-ins for the world objects and zones that later
// folders provide.

#include <memory>
#include <string>
#include <vector>

#include "core/name_property.h"
#include "core/object_memory_writer.h"
#include "game/game.h"
#include "platform/window/message_box.h"

struct GAME_RELEASER
{
  void operator()(VASK_OBJECT* object) const
  {
    if (object)
      object->Release();
  }
};
template <class T>
using OWNED = std::unique_ptr<T, GAME_RELEASER>;

// Records every message box for the test's lifetime.
class BOX_RECORDER
{
public:
  BOX_RECORDER()
  {
    SetMessageBoxHook([this](const char* text, const char*, uint32_t) {
      m_Texts.emplace_back(text ? text : "");
      return 1;
    });
  }
  ~BOX_RECORDER() { SetMessageBoxHook({}); }
  // Whether a box so far showed `text` (within a longer text counts too).
  bool Said(const std::string& text) const
  {
    for (const std::string& said : m_Texts)
      if (said.find(text) != std::string::npos)
        return true;
    return false;
  }
  std::vector<std::string> m_Texts;
};

inline OWNED<GAME> MakeGame()
{
  OWNED<GAME> game(new GAME());
  if (!game->InitialiseFrom(nullptr))
    return nullptr;
  return game;
}

inline std::string SaveGameText(GAME& game)
{
  OBJECT_MEMORY_WRITER writer;
  writer.SetIndented(true);
  EXPECT_TRUE(game.Save(writer));
  return writer.GetText();
}

// A world object of a given kind with a "Name" and a numeric "Weight".
class TEST_ENTITY : public GAME_OBJECT
{
public:
  TEST_ENTITY(GAME* game, int kind) : GAME_OBJECT(game), m_Kind(kind) {}
  int GetKind() const override { return m_Kind; }
  bool Initialise() override
  {
    GetProperties().AddDefault("Name", TYPED_VALUE("Entity"));
    GetProperties().AddDefault("Weight", TYPED_VALUE(1));
    if (!GAME_OBJECT::Initialise())
      return false;
    return RegisterMethods();
  }
  bool OnActivated() override
  {
    ++m_Activations;
    return true;
  }
  bool OnDeactivated() override
  {
    --m_Activations;
    return true;
  }
  int m_Kind;
  int m_Activations = 0;
};

// A trigger whose inside list the test fills.
class TEST_ZONE : public TEST_ENTITY, public GAME_ZONE
{
public:
  explicit TEST_ZONE(GAME* game) : TEST_ENTITY(game, KIND_TRIGGER) {}
  GAME_ZONE* GetZone() override { return this; }
  int GetInsideCount() const override { return int(m_Inside.size()); }
  GAME_OBJECT* GetInsideAt(int index) const override
  {
    return index >= 0 && index < int(m_Inside.size()) ? m_Inside[size_t(index)] : nullptr;
  }
  bool ContainsEntity(GAME_OBJECT* entity, bool) override
  {
    for (GAME_OBJECT* object : m_Inside)
      if (object == entity)
        return true;
    return false;
  }
  void SumInsideProperty(PROPERTY* sum) override
  {
    for (GAME_OBJECT* object : m_Inside)
      if (PROPERTY* property = object->GetProperties().Find(sum->GetName()))
      {
        if (sum->GetValueKind() == VTYPE_UNKNOWN)
          sum->SetValue(property->GetValue());
        else
          sum->Apply(1, property->GetValue());
      }
  }
  std::vector<GAME_OBJECT*> m_Inside;
};

// Made, named and kept in the game's list of its kind.
template <class T, class... ARGS>
T* AddToGame(GAME& game, const char* name, ARGS... args)
{
  T* object = new T(&game, args...);
  EXPECT_TRUE(object->InitialiseFrom(nullptr));
  object->GetNameProperty()->SetValue(TYPED_VALUE(name));
  EXPECT_TRUE(object->RegisterWithGame());
  return object;
}

// The screen controller on a prop of a real game: its required mesh and
// properties, "State" with regard to case, the picture swapped into the
// chosen texture slot and back, the overlay layer, the flags, renamed and
// missing media, and bad "Texture Index" texts.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/method_table.h"
#include "core/name_property.h"
#include "game/choice_lists.h"
#include "objects/billboard_controller.h"
#include "render/texture.h"
#include "scene/mesh.h"
#include "tests/game/entity_test_support.h"
#include "tests/game/game_test_support.h"
#include "tests/objects/object_checks.h"

namespace
{


// A visual media object as the media classes will be: of the media kind, an
// image, handing over a picture and an overlay.
class TEST_MEDIA : public GAME_OBJECT, public BILLBOARD_MEDIA
{
public:
  explicit TEST_MEDIA(GAME* game) : GAME_OBJECT(game) {}
  int GetKind() const override { return KIND_MEDIA; }
  int GetMediaType() const override { return m_Type; }
  bool Play() override
  {
    ++m_Plays;
    return true;
  }
  bool Stop() override
  {
    ++m_Stops;
    return true;
  }
  TEXTURE* GetTexture() override { return m_Picture; }
  TEXTURE* GetOverlayTexture() override { return m_Overlay; }
  // Visual media answer GetName with their caption when they have one.
  const char* GetName() const override { return m_Caption.empty() ? GAME_OBJECT::GetName() : m_Caption.c_str(); }

  int m_Type = 1;
  int m_Plays = 0;
  int m_Stops = 0;
  TEXTURE* m_Picture = nullptr;
  TEXTURE* m_Overlay = nullptr;
  std::string m_Caption;

protected:
  ~TEST_MEDIA() override = default;
};

class BILLBOARD_CONTROLLER_TEST : public ::testing::Test
{
protected:
  void SetUp() override
  {
    ASSERT_TRUE(m_World.IsReady());
    m_Screen = m_World.AddMovable("Screen", VECTOR3(0, 1, 5));
    ASSERT_TRUE(m_Screen);
    SCENE_NODE* box = FindNodeByName(m_Screen->GetModel(), "Box");
    ASSERT_TRUE(box && box->GetMesh());
    m_Mesh = box->GetMesh();
    // Two textures of the mesh's own, each held once by the mesh, and one
    // material of one layer.
    for (TEXTURE* texture : {&m_Own, &m_Second})
    {
      texture->AddRef();
      m_Mesh->m_Textures.Append(texture);
    }
    while (m_Mesh->m_Subsets.GetCount() < 1)
      m_Mesh->m_Subsets.Append(new MESH_SUBSET());
    m_Mesh->m_Subsets[0]->SetLayerCount(1);
    m_Mesh->m_Subsets[0]->m_Layers[0].m_TextureIndex = 0;
    m_Poster = m_World.Add<TEST_MEDIA>("Poster");
    ASSERT_TRUE(m_Poster);
    m_Poster->m_Picture = &m_Picture;
    m_Poster->m_Overlay = &m_Overlay;
  }

  // "Texture Index" as a number, or as text the way some games keep it.
  void AddProperties(const char* leaveOut = nullptr, bool indexAsText = false)
  {
    PROPERTY_MANAGER& properties = m_Screen->GetProperties();
    const std::vector<std::pair<const char*, TYPED_VALUE>> data = {
        {"State", TYPED_VALUE("Off")},
        {"Is Emmisive", TYPED_VALUE(false)},
        {"Is Transparent", TYPED_VALUE(false)},
        {"Texture Index", indexAsText ? TYPED_VALUE("0") : TYPED_VALUE(int32_t(0))},
        {"Visual Media Name", TYPED_VALUE("Poster")},
    };
    for (const auto& [name, value] : data)
      if (!leaveOut || std::string(leaveOut) != name)
        properties.AddDefault(name, value);
  }

  BILLBOARD_CONTROLLER* MakeScreen(bool indexAsText = false)
  {
    AddProperties(nullptr, indexAsText);
    auto controller = std::make_unique<BILLBOARD_CONTROLLER>(m_Screen);
    BILLBOARD_CONTROLLER* screen = controller.get();
    if (!m_Screen->AttachController(std::move(controller)) || !screen->Initialise())
      return nullptr;
    return screen;
  }

  PROPERTY* Property(const char* name) { return m_Screen->GetProperties().Find(name); }
  void Set(const char* name, const TYPED_VALUE& value) { Property(name)->SetValue(value); }
  const std::vector<TEXTURE_LAYER>& Layers() const { return m_Mesh->m_Subsets[0]->m_Layers; }

  // Declared before the world: the mesh still names them while it goes.
  TEXTURE m_Own;
  TEXTURE m_Second;
  TEXTURE m_Picture;
  TEXTURE m_Overlay;
  TEST_ENTITY_WORLD m_World;
  TEST_MOVABLE* m_Screen = nullptr;
  TEST_MEDIA* m_Poster = nullptr;
  MESH* m_Mesh = nullptr;
};

TEST_F(BILLBOARD_CONTROLLER_TEST, EachMissingPropertyAndAMissingMeshAreRefused)
{
  for (const char* name : {"State", "Is Emmisive", "Is Transparent", "Texture Index", "Visual Media Name"})
  {
    TEST_ENTITY_WORLD world;
    TEST_MOVABLE* screen = world.AddMovable("Screen", VECTOR3(0, 1, 0));
    ASSERT_TRUE(screen);
    std::swap(m_Screen, screen);
    AddProperties(name);
    std::swap(m_Screen, screen);
    BOX_RECORDER boxes;
    {
      BILLBOARD_CONTROLLER billboard(screen);
      EXPECT_FALSE(billboard.Initialise()) << name;
    }
    EXPECT_EQ(boxes.m_Texts, std::vector<std::string>{MISSING}) << name;
    EXPECT_FALSE(screen->GetMethodTable().Find("Display Media")) << name;
    if (PROPERTY* state = screen->GetProperties().Find("State"))
    {
      EXPECT_EQ(state->GetCallbackCount(), 1) << name;
    }
  }
  // A model without a mesh node.
  TEST_ENTITY_WORLD world;
  TEST_MOVABLE* bare = world.AddMovable("Bare", VECTOR3(0, 1, 0));
  ASSERT_TRUE(bare);
  delete bare->GetModel()->GetChild(0);
  BOX_RECORDER boxes;
  BILLBOARD_CONTROLLER billboard(bare);
  EXPECT_FALSE(billboard.Initialise());
  EXPECT_EQ(boxes.m_Texts, std::vector<std::string>{"Billboard object has no mesh!"});
}

TEST_F(BILLBOARD_CONTROLLER_TEST, InitialiseGivesStateItsChoicesAndRegistersTheMethods)
{
  BILLBOARD_CONTROLLER* screen = MakeScreen();
  ASSERT_TRUE(screen);
  EXPECT_EQ(screen->GetType(), CONTROLLER_BILLBOARD);
  EXPECT_EQ(screen->GetMesh(), m_Mesh);
  EXPECT_EQ(screen->GetMedia(), m_Poster);
  EXPECT_FALSE(screen->AddToWorld());
  EXPECT_FALSE(screen->RemoveFromWorld());
  PROPERTY* state = Property("State");
  ASSERT_EQ(state->GetChoiceCount(), 2);
  EXPECT_STREQ(state->GetChoice(0)->GetText(), "On");
  EXPECT_STREQ(state->GetChoice(1)->GetText(), "Off");
  OBJECT_METHOD* display = m_Screen->GetMethodTable().Find("Display Media");
  ASSERT_TRUE(display);
  EXPECT_STREQ(display->GetSentence(), "%s starts displaying %s");
  ASSERT_EQ(display->GetArgumentCount(), 1);
  EXPECT_STREQ(display->GetArgument(1)->GetName(), "Visual Media Name");
  EXPECT_STREQ(display->GetArgument(1)->GetValue().GetText(), PLEASE_CHOOSE);
  OBJECT_METHOD* stop = m_Screen->GetMethodTable().Find("Stop");
  ASSERT_TRUE(stop);
  EXPECT_STREQ(stop->GetSentence(), "%s stops displaying media");
  EXPECT_EQ(stop->GetArgumentCount(), 0);
  // The choices: the first entry, then the game's visual media only.
  TEST_MEDIA* sound = m_World.Add<TEST_MEDIA>("Jingle");
  ASSERT_TRUE(sound);
  sound->m_Type = 0;
  PROPERTY* name = Property("Visual Media Name");
  // A medium with an overlay text is listed by the name it is found by.
  m_Poster->m_Caption = "Welcome to the show";
  EXPECT_EQ(screen->FillPropertyChoices(name), 1);
  ASSERT_EQ(name->GetChoiceCount(), 2);
  EXPECT_STREQ(name->GetChoice(0)->GetText(), PLEASE_CHOOSE);
  EXPECT_STREQ(name->GetChoice(1)->GetText(), "Poster");
  EXPECT_EQ(screen->FindVisualMedia(name->GetChoice(1)->GetText()), m_Poster);
  EXPECT_FALSE(screen->FindVisualMedia("Jingle"));
  EXPECT_FALSE(screen->FindVisualMedia("Screen")) << "not a media object";
}

TEST_F(BILLBOARD_CONTROLLER_TEST, OnlyStateOnExactlyStartsTheDisplay)
{
  BILLBOARD_CONTROLLER* screen = MakeScreen();
  ASSERT_TRUE(screen);
  for (const char* text : {"on", "ON", "Playing", ""})
  {
    Set("State", TYPED_VALUE(text));
    EXPECT_FALSE(screen->IsDisplaying()) << text;
  }
  Set("State", TYPED_VALUE("On"));
  EXPECT_TRUE(screen->IsDisplaying());
  EXPECT_EQ(m_Poster->m_Plays, 1);
  // The controller's own writes of "State" do not come back to it.
  EXPECT_EQ(m_Screen->GetMethodTable().Invoke("Stop"), 1);
  EXPECT_FALSE(screen->IsDisplaying());
  EXPECT_STREQ(Property("State")->GetValue().GetText(), "Off");
  EXPECT_EQ(m_Poster->m_Stops, 1);
  screen->StartDisplaying();
  EXPECT_STREQ(Property("State")->GetValue().GetText(), "On");
  screen->Reset();
  EXPECT_FALSE(screen->IsDisplaying());
  EXPECT_STREQ(Property("State")->GetValue().GetText(), "Off");
  EXPECT_EQ(m_Poster->m_Stops, 2);
}

TEST_F(BILLBOARD_CONTROLLER_TEST, ThePictureAndOverlayReplaceTheSlotAndGoAgainWhenStopped)
{
  BILLBOARD_CONTROLLER* screen = MakeScreen();
  ASSERT_TRUE(screen);
  // Twice round: the references end where they began.
  for (int round = 0; round < 2; ++round)
  {
    Set("State", TYPED_VALUE("On"));
    screen->Update(0.02f);
    screen->Update(0.02f);
    ASSERT_EQ(m_Mesh->m_Textures.GetCount(), 3) << round;
    EXPECT_EQ(m_Mesh->m_Textures[0], &m_Picture);
    EXPECT_EQ(m_Mesh->m_Textures[1], &m_Second);
    EXPECT_EQ(m_Mesh->m_Textures[2], &m_Overlay);
    EXPECT_EQ(screen->GetSavedTexture(), &m_Own);
    EXPECT_EQ(m_Picture.GetReferenceCount(), 1);
    EXPECT_EQ(m_Overlay.GetReferenceCount(), 1);
    EXPECT_NE(m_Picture.GetKindFlags() & BILLBOARD_TEXTURE_MARK, 0u);
    ASSERT_EQ(Layers().size(), 2u);
    EXPECT_EQ(Layers()[1], (TEXTURE_LAYER{0x700, 2, 0}));

    Set("State", TYPED_VALUE("Off"));
    screen->Update(0.02f);
    ASSERT_EQ(m_Mesh->m_Textures.GetCount(), 2) << round;
    EXPECT_EQ(m_Mesh->m_Textures[0], &m_Own);
    EXPECT_EQ(screen->GetSavedTexture(), nullptr);
    EXPECT_EQ(m_Own.GetReferenceCount(), 1);
    EXPECT_EQ(m_Picture.GetReferenceCount(), 0);
    EXPECT_EQ(m_Overlay.GetReferenceCount(), 0);
    EXPECT_EQ(Layers().size(), 1u);
  }
  // A new picture from the media replaces the old one in place.
  TEXTURE next;
  Set("State", TYPED_VALUE("On"));
  screen->Update(0.02f);
  m_Poster->m_Picture = &next;
  screen->Update(0.02f);
  EXPECT_EQ(m_Mesh->m_Textures[0], &next);
  EXPECT_EQ(m_Picture.GetReferenceCount(), 0);
  EXPECT_EQ(next.GetReferenceCount(), 1);
  // Destroyed while showing: the mesh has its own texture back.
  m_Screen->ReleaseControllers();
  EXPECT_EQ(m_Mesh->m_Textures[0], &m_Own);
  EXPECT_EQ(m_Mesh->m_Textures.GetCount(), 2);
  EXPECT_EQ(next.GetReferenceCount(), 0);
  EXPECT_EQ(Layers().size(), 1u);
}

TEST_F(BILLBOARD_CONTROLLER_TEST, TextureIndexOutsideTheMeshSwapsNothingAndFlagsNeedTheMaterial)
{
  BILLBOARD_CONTROLLER* screen = MakeScreen(true);
  ASSERT_TRUE(screen);
  Set("State", TYPED_VALUE("On"));
  Set("Is Emmisive", TYPED_VALUE(true));
  Set("Is Transparent", TYPED_VALUE(true));
  for (const char* index : {"-1", "2", "5", "NaN", "1e30", "-7", "screen", "", "0x7fffffff"})
  {
    Set("Texture Index", TYPED_VALUE(index));
    m_Mesh->m_Flags &= ~BILLBOARD_MESH_TRANSPARENT;
    screen->Update(0.02f);
    EXPECT_EQ(m_Mesh->m_Textures[0], &m_Own) << index;
    EXPECT_EQ(m_Mesh->m_Textures[1], &m_Second) << index;
    EXPECT_NE(m_Mesh->m_Flags & BILLBOARD_MESH_EMISSIVE, 0u) << index;
    EXPECT_EQ(m_Mesh->m_Flags & BILLBOARD_MESH_TRANSPARENT, 0u) << "no material " << index;
    EXPECT_EQ(Layers().size(), 1u) << index;
  }
  // Slot 1 exists but material 1 does not: the picture shows, no flags.
  Set("Texture Index", TYPED_VALUE("1"));
  screen->Update(0.02f);
  EXPECT_EQ(m_Mesh->m_Textures[1], &m_Picture);
  EXPECT_EQ(m_Mesh->m_Textures[0], &m_Own);
  EXPECT_EQ(m_Mesh->m_Flags & BILLBOARD_MESH_TRANSPARENT, 0u);
  // Back to slot 0: slot 1 gets its own texture back first.
  Set("Texture Index", TYPED_VALUE("0"));
  screen->Update(0.02f);
  EXPECT_EQ(m_Mesh->m_Textures[1], &m_Second);
  EXPECT_EQ(m_Mesh->m_Textures[0], &m_Picture);
  EXPECT_EQ(m_Second.GetReferenceCount(), 1);
  EXPECT_NE(m_Mesh->m_Flags & BILLBOARD_MESH_TRANSPARENT, 0u);
  EXPECT_NE(m_Mesh->m_Subsets[0]->m_Flags & BILLBOARD_MATERIAL_TRANSPARENT, 0);
  Set("Is Transparent", TYPED_VALUE(false));
  Set("Is Emmisive", TYPED_VALUE(false));
  screen->Update(0.02f);
  EXPECT_EQ(m_Mesh->m_Flags & (BILLBOARD_MESH_TRANSPARENT | BILLBOARD_MESH_EMISSIVE), 0u);
  EXPECT_EQ(m_Mesh->m_Subsets[0]->m_Flags & BILLBOARD_MATERIAL_TRANSPARENT, 0);
}

TEST_F(BILLBOARD_CONTROLLER_TEST, RenamedMediaRenamesTheChoiceAndDisplayMediaBindsByName)
{
  BILLBOARD_CONTROLLER* screen = MakeScreen();
  ASSERT_TRUE(screen);
  m_Poster->GetNameProperty()->SetValue(TYPED_VALUE("Big Poster"));
  EXPECT_STREQ(Property("Visual Media Name")->GetValue().GetText(), "Big Poster");
  EXPECT_EQ(screen->GetMedia(), m_Poster);

  // An empty argument, and the argument's own default, start the media
  // already named.
  PROPERTY empty("Visual Media Name", TYPED_VALUE(""));
  EXPECT_EQ(m_Screen->GetMethodTable().Invoke("Display Media", &empty), 1);
  EXPECT_TRUE(screen->IsDisplaying());
  EXPECT_EQ(m_Poster->m_Plays, 1);
  screen->StopDisplaying();
  EXPECT_EQ(m_Screen->GetMethodTable().Invoke("Display Media"), 1);
  EXPECT_TRUE(screen->IsDisplaying());
  EXPECT_STREQ(Property("Visual Media Name")->GetValue().GetText(), "Big Poster");
  EXPECT_EQ(m_Poster->m_Plays, 2);

  // Naming another media rebinds while displaying: the old stops, the new plays.
  TEST_MEDIA* film = m_World.Add<TEST_MEDIA>("Film");
  ASSERT_TRUE(film);
  film->m_Type = 3;
  PROPERTY named("Visual Media Name", TYPED_VALUE("Film"));
  EXPECT_EQ(m_Screen->GetMethodTable().Invoke("Display Media", &named), 1);
  EXPECT_EQ(screen->GetMedia(), film);
  EXPECT_EQ(m_Poster->m_Stops, 2);
  EXPECT_EQ(film->m_Plays, 1);
  EXPECT_TRUE(screen->IsDisplaying());
  // The old media's renames no longer reach the billboard.
  m_Poster->GetNameProperty()->SetValue(TYPED_VALUE("Old Poster"));
  EXPECT_STREQ(Property("Visual Media Name")->GetValue().GetText(), "Film");
}

TEST_F(BILLBOARD_CONTROLLER_TEST, UnknownMediaLeavesItUnboundUntilItAppears)
{
  AddProperties();
  Property("Visual Media Name")->SetValue(TYPED_VALUE("Slides"));
  auto controller = std::make_unique<BILLBOARD_CONTROLLER>(m_Screen);
  BILLBOARD_CONTROLLER* screen = controller.get();
  ASSERT_TRUE(m_Screen->AttachController(std::move(controller)));
  ASSERT_TRUE(screen->Initialise());
  EXPECT_FALSE(screen->GetMedia());
  Set("State", TYPED_VALUE("On"));
  EXPECT_TRUE(screen->IsDisplaying());
  screen->Update(0.02f);
  EXPECT_EQ(m_Mesh->m_Textures[0], &m_Own) << "nothing to show";
  TEST_MEDIA* slides = m_World.Add<TEST_MEDIA>("Slides");
  ASSERT_TRUE(slides);
  slides->m_Picture = &m_Picture;
  screen->Update(0.02f);
  EXPECT_EQ(screen->GetMedia(), slides);
  EXPECT_EQ(slides->m_Plays, 1) << "bound while displaying: it plays";
  screen->Update(0.02f);
  EXPECT_EQ(m_Mesh->m_Textures[0], &m_Picture);
  // The media object goes: the billboard lets go of it and stays whole.
  ASSERT_TRUE(m_World.Game().DeleteObject(slides));
  EXPECT_FALSE(screen->GetMedia());
  screen->Update(0.02f);
  Set("State", TYPED_VALUE("Off"));
  screen->Update(0.02f);
  EXPECT_EQ(m_Mesh->m_Textures[0], &m_Own);
  EXPECT_EQ(m_Picture.GetReferenceCount(), 0);
}

} // namespace

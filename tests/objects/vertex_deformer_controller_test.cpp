// The mesh deformer on faces of a real game: a face written by the
// object-file writer with two modifiers on "Basic_Face", weights from the
// saved properties and from rules (numbers or not), one re-application per
// changed frame, "Reset" and "Recalc Normals".
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/method_table.h"
#include "objects/prop.h"
#include "objects/vertex_deformer_controller.h"
#include "scene/mesh.h"
#include "scene/mesh_modifier.h"
#include "scene/scene_node.h"
#include "tests/game/game_test_support.h"
#include "tests/objects/object_checks.h"
#include "tests/objects/object_game_test.h"
#include "tests/objects/object_test_support.h"
#include "tools/sample_hair.h"

namespace
{
TEST_DATASET_WORLD* MakeFaceFixture()
{
  return new TEST_DATASET_WORLD("varnel_deformer", [](const std::filesystem::path& root) {
    const std::filesystem::path aprops = root / GetPaletteKindFolder(PALETTE_APROP);
    WriteTestText(aprops / "face.aprop", "Name=Face\r\nObject=sampleface.obj\r\nFunction=Decoration\r\n");
    return WriteSampleFaceObject((aprops / SAMPLE_FACE_MODEL).string().c_str());
  });
}

float LargestChange(const std::vector<VECTOR3>& a, const std::vector<VECTOR3>& b)
{
  float largest = a.size() == b.size() ? 0.0f : INFINITY;
  for (size_t i = 0; i < a.size() && i < b.size(); ++i)
    largest = std::fmax(largest, (a[i] - b[i]).Length());
  return largest;
}

// A modifier of the face that records how it is called, then deforms as an
// inflating modifier does.
class RECORDING_MODIFIER : public INFLATE_MODIFIER
{
public:
  void Update(float input, bool resetFirst) override
  {
    m_Calls.emplace_back(input, resetFirst);
    INFLATE_MODIFIER::Update(input, resetFirst);
  }
  std::vector<std::pair<float, bool>> m_Calls;
};

class VertexDeformerTest : public OBJECT_GAME_TEST<MakeFaceFixture>
{
protected:
  // A face with the given saved properties.
  bool LoadFace(const TEST_PROPS& props = {})
  {
    const TEST_PROPS placed = {{"Name", "Face"}, {"Position X", "0"}, {"Position Y", "1"}, {"Position Z", "0"}};
    return LoadGame(TestGameText("Face Game", "1.1 Build 0",
                                 TestObjectBlock("ACTIVE_PROP", "face.aprop", MergeTestProps(placed, props)))) &&
           Face();
  }
  PROP* Face() const { return m_Game ? dynamic_cast<PROP*>(m_Game->FindObject("Face")) : nullptr; }
  MESH* FaceMesh() const
  {
    SCENE_NODE* node = FindNodeByName(Face()->GetModel(), SAMPLE_FACE_NODE);
    return node ? node->GetMesh() : nullptr;
  }
  VERTEXDEFORMER_CONTROLLER* Deformer() { return AttachTestController<VERTEXDEFORMER_CONTROLLER>(Face()); }
  PROPERTY* Property(const char* name) const { return Face()->GetProperties().Find(name); }
  void Set(const char* name, const TYPED_VALUE& value) { Property(name)->SetValue(value); }
  // A recording modifier on the face's mouth, as the mesh's third.
  RECORDING_MODIFIER* AddRecorder()
  {
    MESH* mesh = FaceMesh();
    auto* recorder = new RECORDING_MODIFIER();
    recorder->m_Name = "Blink";
    recorder->m_Mesh = mesh;
    recorder->m_WeightedSet = mesh->m_Modifiers[0]->m_WeightedSet;
    recorder->m_Maximum = 0.01f;
    mesh->m_Modifiers.Append(recorder);
    return recorder;
  }
  bool Run(int frames)
  {
    bool ok = true;
    for (int i = 0; i < frames; ++i)
      ok = m_Game->Update(0.05f) && ok;
    return ok;
  }
};

TEST_F(VertexDeformerTest, DeclaresAWeightPerModifierAndTheResetMethod)
{
  ASSERT_TRUE(LoadFace());
  VERTEXDEFORMER_CONTROLLER* deformer = Deformer();
  ASSERT_TRUE(deformer);
  EXPECT_EQ(deformer->GetMeshNode(), FindNodeByName(Face()->GetModel(), SAMPLE_FACE_NODE));
  EXPECT_STREQ(Property("Mesh Name")->GetValue().GetText(), "Basic_Face");
  EXPECT_EQ(Property("Mesh Name")->GetFlags() & ~PROPERTY::DEFAULT, 0u);
  ASSERT_EQ(deformer->GetWeightProperties().GetCount(), 2);
  EXPECT_EQ(deformer->GetWeightProperties()[0], Property(SAMPLE_SMILE_MODIFIER));
  EXPECT_EQ(deformer->GetWeightProperties()[1], Property(SAMPLE_FROWN_MODIFIER));
  EXPECT_EQ(Property(SAMPLE_SMILE_MODIFIER)->GetValue().AsFloat(), 0.0f);
  EXPECT_EQ(Property("Recalc Normals")->GetFlags() & ~PROPERTY::DEFAULT, PROPERTY::HIDDEN);
  EXPECT_FALSE(Property("Recalc Normals")->GetValue().AsBool());
  OBJECT_METHOD* reset = Face()->GetMethodTable().Find("Reset");
  ASSERT_TRUE(reset);
  EXPECT_STREQ(reset->GetSentence(), "%s resets");
  EXPECT_TRUE(deformer->IsDirty());
}

// Saved weights are applied by the first update; a weight that is no number
// reads 0 and leaves the face at rest.
TEST_F(VertexDeformerTest, SavedWeightsApplyInTheFirstUpdate)
{
  struct CASE
  {
    const char* smile;
    bool moves;
  };
  for (const CASE& c : {CASE{"1", true}, CASE{"-0.5", true}, CASE{"grin", false}, CASE{"", false},
                        CASE{"nan", false}, CASE{"inf", false}})
  {
    ASSERT_TRUE(LoadFace({{SAMPLE_SMILE_MODIFIER, c.smile}}));
    const std::vector<VECTOR3> rest = ReadVertices(FaceMesh());
    ASSERT_TRUE(Deformer()) << c.smile;
    ASSERT_TRUE(Run(1));
    const std::vector<VECTOR3> now = ReadVertices(FaceMesh());
    for (const VECTOR3& p : now)
      ASSERT_TRUE(std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z)) << c.smile;
    if (c.moves)
      EXPECT_GT(LargestChange(rest, now), 0.01f) << c.smile;
    else
      EXPECT_EQ(now, rest) << c.smile;
  }
}

TEST_F(VertexDeformerTest, ChangedWeightsReapplyEveryModifierOnceInTheNextUpdate)
{
  ASSERT_TRUE(LoadFace());
  RECORDING_MODIFIER* recorder = AddRecorder();
  VERTEXDEFORMER_CONTROLLER* deformer = Deformer();
  ASSERT_TRUE(deformer);
  ASSERT_EQ(deformer->GetWeightProperties().GetCount(), 3);
  const std::vector<VECTOR3> rest = ReadVertices(FaceMesh());
  ASSERT_TRUE(Run(2));
  // The first update applied the stored weights; the second had no change.
  ASSERT_EQ(recorder->m_Calls.size(), 1u);
  EXPECT_FALSE(deformer->IsDirty());

  // Two weights in one frame, as rules set them: nothing until the update,
  // then the modifiers in order, the first from rest, once.
  recorder->m_Calls.clear();
  Set(SAMPLE_SMILE_MODIFIER, TYPED_VALUE(1.0f));
  Set("Blink", TYPED_VALUE("0.5"));
  EXPECT_TRUE(deformer->IsDirty());
  EXPECT_EQ(ReadVertices(FaceMesh()), rest);
  ASSERT_TRUE(Run(3));
  ASSERT_EQ(recorder->m_Calls.size(), 1u);
  EXPECT_EQ(recorder->m_Calls[0], std::make_pair(0.5f, false));
  const std::vector<VECTOR3> smiling = ReadVertices(FaceMesh());
  EXPECT_GT(LargestChange(rest, smiling), 0.05f);

  // The face is left alone while nothing changes.
  MESH* mesh = FaceMesh();
  uint8_t* vertices = mesh->LockVertices();
  mesh->SetVertexPosition(vertices, 0, VECTOR3(9, 9, 9));
  mesh->UnlockVertices();
  ASSERT_TRUE(Run(2));
  EXPECT_EQ(ReadVertices(mesh)[0], VECTOR3(9, 9, 9));

  // A weight a rule sets to text that is no number reads 0; the first
  // modifier puts the whole mesh back to rest before the others work.
  Set(SAMPLE_SMILE_MODIFIER, TYPED_VALUE("very"));
  Set("Blink", TYPED_VALUE(0.0f));
  ASSERT_TRUE(Run(1));
  EXPECT_EQ(ReadVertices(mesh), rest);

  // A disabled deformer waits.
  deformer->SetEnabled(false);
  Set(SAMPLE_FROWN_MODIFIER, TYPED_VALUE(1.0f));
  ASSERT_TRUE(Run(1));
  EXPECT_EQ(ReadVertices(mesh), rest);
  deformer->SetEnabled(true);
  ASSERT_TRUE(Run(1));
  EXPECT_GT(LargestChange(rest, ReadVertices(mesh)), 0.03f);
}

TEST_F(VertexDeformerTest, ResetRuleRestoresTheMeshAtOnceAndKeepsTheNormals)
{
  ASSERT_TRUE(LoadFace({{"Recalc Normals", "True"}, {SAMPLE_SMILE_MODIFIER, "1"}}));
  RECORDING_MODIFIER* recorder = AddRecorder();
  const std::vector<VECTOR3> rest = ReadVertices(FaceMesh());
  const std::vector<VECTOR3> restNormals = ReadVertices(FaceMesh(), true);
  VERTEXDEFORMER_CONTROLLER* deformer = Deformer();
  ASSERT_TRUE(deformer);
  Set(SAMPLE_FROWN_MODIFIER, TYPED_VALUE(1.0f));
  ASSERT_TRUE(Run(1));
  const std::vector<VECTOR3> deformedNormals = ReadVertices(FaceMesh(), true);
  EXPECT_GT(LargestChange(restNormals, deformedNormals), 0.05f);

  // Through the owner's rule method: weights 0, the mesh at rest at once,
  // each modifier from rest with weight 0; no update is asked for.
  recorder->m_Calls.clear();
  OBJECT_METHOD* reset = Face()->GetMethodTable().Find("Reset");
  ASSERT_TRUE(reset);
  EXPECT_EQ(reset->Invoke0(), 1);
  for (const char* name : {SAMPLE_SMILE_MODIFIER, SAMPLE_FROWN_MODIFIER, "Blink"})
    EXPECT_EQ(Property(name)->GetValue().AsFloat(), 0.0f) << name;
  EXPECT_EQ(recorder->m_Calls, (std::vector<std::pair<float, bool>>{{0.0f, true}}));
  EXPECT_LT(LargestChange(rest, ReadVertices(FaceMesh())), 1e-6f);
  EXPECT_FALSE(deformer->IsDirty());
  ASSERT_TRUE(Run(1));
  EXPECT_EQ(ReadVertices(FaceMesh(), true), deformedNormals);
}

TEST_F(VertexDeformerTest, MeshNameChoosesTheNodeAndRefusesWhatCannotBeDeformed)
{
  struct CASE
  {
    const char* meshName;
    int modifiers; // 0: refused
  };
  for (const CASE& c : {CASE{"Jaw", 1}, CASE{"basic_face", 2}, CASE{"Eyes", 0}, CASE{"Nobody", 0},
                        CASE{"SampleFace", 0}, CASE{"", 0}})
  {
    ASSERT_TRUE(LoadFace({{"Mesh Name", c.meshName}}));
    BOX_RECORDER boxes;
    VERTEXDEFORMER_CONTROLLER* deformer = Deformer();
    EXPECT_TRUE(boxes.m_Texts.empty()) << c.meshName;
    if (!c.modifiers)
    {
      EXPECT_EQ(deformer, nullptr) << c.meshName;
      EXPECT_EQ(Face()->GetMethodTable().Find("Reset"), nullptr) << c.meshName;
      continue;
    }
    ASSERT_TRUE(deformer) << c.meshName;
    EXPECT_EQ(deformer->GetModifierCount(), c.modifiers);
    EXPECT_TRUE(Run(1));
  }
  ASSERT_TRUE(LoadFace({{"Mesh Name", "Jaw"}}));
  ASSERT_TRUE(Deformer());
  EXPECT_TRUE(Property("Open"));
  EXPECT_EQ(Property(SAMPLE_SMILE_MODIFIER), nullptr);
}

// A modifier named like a property the object has already takes that
// property, flags cleared; a "Reset" already in the table keeps the name.
TEST_F(VertexDeformerTest, ExistingPropertyAndMethodNamesAreShared)
{
  ASSERT_TRUE(LoadFace({{SAMPLE_SMILE_MODIFIER, "0.25"}}));
  PROPERTY* smile = Property(SAMPLE_SMILE_MODIFIER);
  smile->SetFlags(PROPERTY::HIDDEN);
  int resets = 0;
  struct OTHER
  {
    int* m_Count;
    int Reset()
    {
      ++*m_Count;
      return 1;
    }
  } other{&resets};
  ASSERT_TRUE(RegisterMethod(Face()->GetMethodTable(), "Reset", "%s restarts", &other, &OTHER::Reset));
  TEST_LOG_RECORDER log;
  VERTEXDEFORMER_CONTROLLER* deformer = Deformer();
  ASSERT_TRUE(deformer);
  EXPECT_EQ(deformer->GetWeightProperties()[0], smile);
  EXPECT_EQ(smile->GetFlags(), 0u);
  EXPECT_EQ(smile->GetValue().AsFloat(), 0.25f);
  EXPECT_TRUE(log.Has("Method \"Reset\" is already registered"));
  EXPECT_EQ(Face()->GetMethodTable().Find("Reset")->Invoke0(), 1);
  EXPECT_EQ(resets, 1);
  // The deformer's own reset still works when called directly.
  deformer->Reset();
  EXPECT_EQ(smile->GetValue().AsFloat(), 0.0f);
}

TEST_F(VertexDeformerTest, DestroyedDeformerHearsNoMore)
{
  ASSERT_TRUE(LoadFace());
  ASSERT_TRUE(Deformer());
  PROPERTY* smile = Property(SAMPLE_SMILE_MODIFIER);
  const int callbacks = smile->GetCallbackCount();
  EXPECT_GE(callbacks, 1);
  Face()->ReleaseControllers();
  EXPECT_EQ(smile->GetCallbackCount(), callbacks - 1);
  smile->SetValue(TYPED_VALUE(1.0f));
}

} // namespace

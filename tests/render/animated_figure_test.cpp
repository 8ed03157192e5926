// The guide's skinned figure as the sample writes it, played by a cycle node
// and drawn on the headless device: the boxes of its body follow the bones
// the pose moves, so its arm shows up where the arm's bones are.
#include "guide_figure_fixture.h"

#include <memory>
#include <vector>

#include "characters/anim_clip.h"
#include "characters/cycle_node.h"
#include "core/disk_source.h"
#include "core/quaternion.h"
#include "tools/sample_animation.h"

namespace
{
// The upper arm's key for a turn about z in the figure's axes (its own
// frame is turned at rest, so that the arm runs along its -x).
QUATERNION AboutZ(float radians)
{
  return SampleBoneSwing("LBicep", VECTOR3(0.0f, 0.0f, 1.0f), radians);
}

// One second in which the left arm rises sideways from hanging to nearly
// level and falls back; nothing else moves.
std::unique_ptr<ANIM_CLIP> ArmRaisingClip()
{
  auto clip = std::make_unique<ANIM_CLIP>();
  clip->m_Name = "ArmRaise";
  clip->m_StartTime = 0.0f;
  clip->m_EndTime = 1.0f;
  auto track = std::make_unique<NODE_ANIMATION>();
  track->m_NodeName = "LBicep";
  track->m_OwnerName = clip->m_Name;
  track->m_KeyTimes = {0.0f, 0.5f, 1.0f};
  track->m_RotationKeys = {AboutZ(0.0f), AboutZ(-1.3f), AboutZ(0.0f)};
  clip->m_Tracks.push_back(std::move(track));
  return clip;
}

class ANIMATED_FIGURE_TEST : public GUIDE_FIGURE_TEST
{
protected:
  // The figure pixels of `frame` that `other` does not have: how many, and
  // how many of them lie within `radius` of one of the spots.
  struct MOVED
  {
    int m_Total = 0;
    int m_Near = 0;
  };
  static MOVED OnlyIn(const std::vector<uint32_t>& frame, const std::vector<uint32_t>& other,
                      const std::vector<SPOT>& spots, float radius)
  {
    MOVED moved;
    for (int y = 0; y < HEIGHT; ++y)
      for (int x = 0; x < WIDTH; ++x)
      {
        const size_t i = size_t(y) * WIDTH + size_t(x);
        if (!IsFigure(frame[i]) || IsFigure(other[i]))
          continue;
        ++moved.m_Total;
        for (const SPOT& spot : spots)
          if (Distance({float(x), float(y)}, spot) <= radius)
          {
            ++moved.m_Near;
            break;
          }
      }
    return moved;
  }

  static int Differing(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b)
  {
    int count = 0;
    for (size_t i = 0; i < a.size() && i < b.size(); ++i)
      count += IsFigure(a[i]) != IsFigure(b[i]) ? 1 : 0;
    return count;
  }
};
} // namespace

TEST_F(ANIMATED_FIGURE_TEST, CycledArmShowsWhereItsBonesAreAtEachTime)
{
  auto clip = ArmRaisingClip();
  CYCLE_NODE cycle(clip.get(), m_Figure.get());
  cycle.SetAutoDelete(false);
  ASSERT_TRUE(cycle.Start(0.0f));

  ASSERT_TRUE(cycle.Update(0.05f, m_Pose)); // the arm hangs
  const std::vector<uint32_t> hanging = DrawFigure();
  const SPOT hangingHand = Joint("LHand"), shoulder = Joint("LBicep"), head = Joint("Head");
  const SPOT rightHand = Joint("RHand");

  ASSERT_TRUE(cycle.Update(0.45f, m_Pose)); // raised
  const std::vector<uint32_t> raised = DrawFigure();
  const SPOT raisedHand = Joint("LHand");
  EXPECT_GT(Distance(hangingHand, raisedHand), 40.0f);

  // The box of each hand is drawn on its joint, the head's on its own, in
  // both frames: the body stands where its skeleton is.
  for (const auto* frame : {&hanging, &raised})
  {
    EXPECT_GT(FigureNear(*frame, head, 3.0f), 20);
    EXPECT_GT(FigureNear(*frame, rightHand, 3.0f), 20);
  }
  EXPECT_GT(FigureNear(hanging, hangingHand, 3.0f), 20);
  EXPECT_EQ(FigureNear(hanging, raisedHand, 3.0f), 0);
  EXPECT_GT(FigureNear(raised, raisedHand, 3.0f), 20);
  EXPECT_EQ(FigureNear(raised, hangingHand, 3.0f), 0);

  // Whatever changed between the frames belongs to the left arm: the hand's
  // box left the one spot for the other, and the upper arm's box turned on
  // the shoulder. Another part moving would leave pixels elsewhere.
  const float reach = 12.0f;
  const MOVED gone = OnlyIn(hanging, raised, {hangingHand, shoulder}, reach);
  const MOVED come = OnlyIn(raised, hanging, {raisedHand, shoulder}, reach);
  EXPECT_GT(gone.m_Total, 40);
  EXPECT_GT(come.m_Total, 40);
  EXPECT_EQ(gone.m_Near, gone.m_Total);
  EXPECT_EQ(come.m_Near, come.m_Total);

  // A whole cycle on, the arm is raised again; half a cycle more, it hangs.
  ASSERT_TRUE(cycle.Update(1.0f, m_Pose));
  EXPECT_LE(Differing(DrawFigure(), raised), 4);
  ASSERT_TRUE(cycle.Update(0.55f, m_Pose));
  EXPECT_LE(Differing(DrawFigure(), hanging), 4);
}

TEST_F(ANIMATED_FIGURE_TEST, SampleWalkKeepsEveryBoxOnItsBone)
{
  FILEREADER_DISK anims((m_Folder.Path() / SAMPLE_ANIMS_FOLDER).string().c_str());
  std::unique_ptr<ANIM_CLIP> walk = LoadAnimClip("GuideWalk", &anims);
  ASSERT_TRUE(walk);
  // From in front and to the figure's left: the legs and arms swing across
  // the screen, and the left and right boxes of a pair do not cover each other.
  const float half = std::sqrt(0.5f);
  MATRIX view;
  view.SetRow(0, VECTOR3(half, 0.0f, half));
  view.SetRow(1, VECTOR3(0.0f, 1.0f, 0.0f));
  view.SetRow(2, VECTOR3(-half, 0.0f, half));
  ASSERT_TRUE(m_Renderer->SetCameraView(VECTOR3(1.9f, 0.9f, -1.9f), view, false, 1.0f, 1.0f));

  CYCLE_NODE cycle(walk.get(), m_Figure.get());
  cycle.SetAutoDelete(false);
  ASSERT_TRUE(cycle.Start(0.0f));
  const char* const bones[] = {"GlobalSRT", "UpperBody", "Neck",  "Head",  "LBicep", "LHand", "RBicep",
                               "RHand",     "LThigh",    "LShin", "LFoot", "RThigh", "RShin", "RFoot"};
  std::vector<SPOT> leftFoot, leftHand;
  for (int quarter = 0; quarter < 4; ++quarter)
  {
    ASSERT_TRUE(cycle.Update(quarter == 0 ? 0.0f : 0.25f, m_Pose));
    const std::vector<uint32_t> frame = DrawFigure();
    for (const char* bone : bones)
      EXPECT_GT(FigureNear(frame, Joint(bone), 2.0f), 6) << bone << " at quarter " << quarter;
    leftFoot.push_back(Joint("LFoot"));
    leftHand.push_back(Joint("LHand"));
  }
  // Half a cycle apart the foot and the hand are at the other ends of their swings.
  EXPECT_GT(Distance(leftFoot[0], leftFoot[2]), 30.0f);
  EXPECT_GT(Distance(leftHand[0], leftHand[2]), 15.0f);
}

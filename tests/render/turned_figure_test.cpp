// The guide's skinned figure turned on the spot by a turn node and drawn on
// the headless device: facing the camera it shows its full width, arms
// apart; turned a quarter it shows its narrow side, arms one behind the other.
#include "guide_figure_fixture.h"

#include <cmath>
#include <memory>
#include <vector>

#include "characters/anim_clip.h"
#include "characters/clip_node.h"
#include "characters/turn_node.h"

namespace
{

// The columns holding figure pixels: first and one past the last.
struct SPAN
{
  int m_Left = 0;
  int m_Right = 0;
  int Width() const { return m_Right - m_Left; }
};

class TURNED_FIGURE_TEST : public GUIDE_FIGURE_TEST
{
protected:
  static SPAN Columns(const std::vector<uint32_t>& frame)
  {
    SPAN span{WIDTH, 0};
    for (int x = 0; x < WIDTH; ++x)
      if (FigureIn(frame, x, 0, x + 1, HEIGHT) > 0)
      {
        span.m_Left = std::min(span.m_Left, x);
        span.m_Right = x + 1;
      }
    return span;
  }
};

} // namespace

TEST_F(TURNED_FIGURE_TEST, QuarterTurnShowsTheSideSilhouette)
{
  const std::vector<uint32_t> front = DrawFigure();
  const SPOT leftHand = Joint("LHand"), rightHand = Joint("RHand"), head = Joint("Head");
  const SPAN frontSpan = Columns(front);
  ASSERT_GT(frontSpan.Width(), 0);
  // Facing the camera the hands hang well apart, on either side of the head.
  ASSERT_GT(std::fabs(leftHand.x - rightHand.x), 30.0f);
  EXPECT_GT(FigureNear(front, leftHand, 3.0f), 20);
  EXPECT_GT(FigureNear(front, rightHand, 3.0f), 20);

  // The character's turn set: the sample's six turn clips, as written.
  FILEREADER_DISK anims((m_Folder.Path() / SAMPLE_ANIMS_FOLDER).string().c_str());
  std::vector<std::unique_ptr<ANIM_CLIP>> clips;
  std::vector<std::unique_ptr<CLIP_NODE>> nodes;
  POINTER_ARRAY<ANIM_NODE> turnSet;
  for (const char* name : SAMPLE_TURN_CLIP_NAMES)
  {
    clips.push_back(LoadAnimClip(name, &anims));
    ASSERT_TRUE(clips.back()) << name;
    nodes.push_back(std::make_unique<CLIP_NODE>(clips.back().get(), m_Figure.get()));
    turnSet.Append(nodes.back().get());
  }

  // A quarter turn toward +x, played frame by frame as the world would.
  TURN_NODE turn(m_Figure.get(), &turnSet, VECTOR3(1.0f, 0.0f, 0.0f));
  turn.SetAutoDelete(false);
  ASSERT_TRUE(turn.Start(0.0f));
  EXPECT_EQ(turn.GetSector(), TURN_SECTOR_MEDIUM_POSITIVE);
  std::vector<uint32_t> halfway;
  int frames = 0;
  for (; frames < 100; ++frames)
  {
    const bool running = turn.Update(0.05f, m_Pose);
    if (frames == 9)
      halfway = DrawFigure();
    else
      m_Pose->ApplyToNodes();
    if (!running)
      break;
  }
  ASSERT_LT(frames, 100);
  const std::vector<uint32_t> side = DrawFigure();
  const SPAN sideSpan = Columns(side);
  const SPAN halfwaySpan = Columns(halfway);

  // From the side the figure is a fraction of its front width, and the
  // halfway frame lies between the two.
  EXPECT_LT(sideSpan.Width() * 2, frontSpan.Width());
  EXPECT_LT(halfwaySpan.Width(), frontSpan.Width());
  EXPECT_GT(halfwaySpan.Width(), sideSpan.Width());
  // The hands now hang one behind the other, in line with the head, and
  // where they hung before there is only background.
  const SPOT turnedLeft = Joint("LHand"), turnedRight = Joint("RHand"), turnedHead = Joint("Head");
  EXPECT_LT(std::fabs(turnedLeft.x - turnedRight.x), 6.0f);
  EXPECT_LT(std::fabs(turnedLeft.x - turnedHead.x), 8.0f);
  EXPECT_NEAR(turnedHead.y, head.y, 2.0f) << "turning on the spot neither lifts nor tips the figure";
  for (const SPOT& was : {leftHand, rightHand})
  {
    EXPECT_EQ(FigureIn(side, int(was.x) - 3, int(was.y) - 3, int(was.x) + 4, int(was.y) + 4), 0);
    EXPECT_GT(FigureIn(front, int(was.x) - 3, int(was.y) - 3, int(was.x) + 4, int(was.y) + 4), 20);
  }
  // The figure faces exactly along +x.
  EXPECT_NEAR(m_Figure->m_Rotation.m[2][0], 1.0f, 1e-5f);
  EXPECT_NEAR(m_Figure->m_Rotation.m[2][2], 0.0f, 1e-5f);
}

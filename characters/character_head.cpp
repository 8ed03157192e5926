// CHARACTER: the head file, stitching the body together from its parts, the
// viseme node that moves the mouth and the random blinking.
#include "characters/character.h"

#include <memory>
#include <string>

#include "app/app_frame.h"
#include "characters/anim_basic_nodes.h"
#include "characters/anim_caches.h"
#include "characters/clip_node.h"
#include "characters/body_parts.h"
#include "characters/head_file.h"
#include "characters/random_node.h"
#include "characters/viseme_node.h"
#include "game/choice_lists.h"
#include "game/dataset.h"
#include "game/palette_entry.h"
#include "scene/pose.h"
#include "scene/scene_node.h"
#include "world/world.h"
#include "world/world_entry.h"

namespace
{
// The blink restarts after a pause of at least its own length plus this,
// and at most this range more.
constexpr float BLINK_PAUSE_AFTER = 3.0f;
constexpr float BLINK_PAUSE_RANGE = 2.0f;
constexpr const char* HEAD_BONE_MISSING = "Failed to initialise character's head controller";

// A root's pose belongs to the root alone; a tree that becomes a subtree
// gives its own up, or nobody would free it.
void DropOwnPose(SCENE_NODE* node)
{
  POSE* pose = node->m_Pose;
  if (!pose)
    return;
  if (!node->GetParent() && (pose->m_Count == 0 || pose->m_Bones[0].m_Node == node))
    delete pose;
  node->m_Pose = nullptr;
}

void DeleteChildren(SCENE_NODE* node)
{
  // Each child leaves the list as it is deleted.
  while (node->GetChildCount() > 0)
  {
    SCENE_NODE* child = node->GetChild(0);
    if (!child)
    {
      node->GetChildren().RemoveAt(0);
      continue;
    }
    delete child;
  }
}
} // namespace

bool CHARACTER::LoadHead()
{
  PROPERTY* headProperty = m_Head ? m_Head : GetProperties().Find("Head");
  PROPERTY* torsoProperty = m_TorsoObject ? m_TorsoObject : GetProperties().Find("Torso Object");
  PROPERTY* legsProperty = m_LegsObject ? m_LegsObject : GetProperties().Find("Legs Object");
  const std::string headName = PropertyText(headProperty);

  // A name beyond the limit is refused whole rather than cut to another file.
  FILEREADER* source = GetCharacterSource();
  CHARACTER_HEAD head;
  const bool usable = !headName.empty() && headName.size() <= CHARACTER_NAME_LIMIT;
  const bool loaded = usable && LoadCharacterHead(head, headName.c_str(), source);
  // The names a readable file gave stay even when it lacks a viseme; a file
  // that cannot be read leaves the names of the head the character has.
  if (loaded || (usable && FileExistsInSource(source, MakeHeadFileName(headName.c_str()).c_str())))
  {
    m_HeadObjectName = head.m_HeadObject;
    m_BlinkName = head.m_Blink;
    for (int i = 0; i < CHARACTER_VISEME_COUNT; ++i)
      m_VisemeNames[i] = head.m_Visemes[i];
  }
  if (!loaded)
  {
    APP_FRAME::ReportError("Unable to load character head file %s", headName.c_str());
    return false;
  }

  const std::string torso = PropertyText(torsoProperty);
  const std::string legs = PropertyText(legsProperty);
  std::unique_ptr<SCENE_NODE> body(AssembleCharacterModel(source, m_HeadObjectName.c_str(), torso.c_str(),
                                                          legs.c_str(), nullptr, m_Model.get()));
  if (!body)
  {
    APP_FRAME::ReportError("Failed to stitch character back together from parts");
    return false;
  }
  // A new body without the bone the head control turns is refused before
  // the old body goes, so the nodes bound to the old body stay valid; a
  // first body is kept all the same.
  SCENE_NODE* headBone = FindNodeByName(body.get(), "Head");
  if (!headBone && m_Model)
  {
    APP_FRAME::ReportError(HEAD_BONE_MISSING);
    return false;
  }

  if (m_Model)
  {
    // The model stays, since the world entry and the animation nodes refer
    // to it; only the body under it is exchanged. The bone the head was
    // found at goes with the old body.
    m_HeadBone = nullptr;
    // The shadow casters the world built for the entry list the old body's
    // nodes: they go, and the next frame builds them for the new body.
    if (WORLD_ENTRY* entry = GetLiveEntry())
    {
      m_EntryWorld->DetachEntryFromLights(entry);
      entry->m_GlobalCasterList.reset();
      entry->m_LightingRefreshPending = 1;
      entry->m_ChangeMark = 1;
    }
    DeleteChildren(m_Model.get());
    DropOwnPose(body.get());
    body->SetParent(m_Model.get());
    (void)body.release();
    // The hair hung from the old head and its bones went with the old body:
    // a new hairstyle controller hangs it from the new one (the slot stays
    // empty when that fails), before the pose counts the nodes.
    if (m_Controllers[CONTROLLER_HAIRSTYLE])
    {
      m_Controllers[CONTROLLER_HAIRSTYLE].reset();
      GetController(CONTROLLER_HAIRSTYLE);
    }
    CreatePoseFromHierarchy(m_Model.get());
    m_Model->MarkChanged();
  }
  else
    m_Model = std::move(body);

  m_HeadBone = headBone;
  if (!m_HeadBone)
  {
    APP_FRAME::ReportError(HEAD_BONE_MISSING);
    return false;
  }
  return true;
}

bool CHARACTER::CreateVisemes()
{
  EMPTY_NODE* face = m_Roots[CHARACTER_ROOT_FACE];
  // Without the model or the root that would own it the node could only leak.
  if (!m_Model || !face)
  {
    APP_FRAME::ReportError("Unable to create character viseme action");
    return false;
  }
  auto visemes = std::make_unique<VISEME_NODE>(m_Model.get());

  bool complete = true;
  for (int i = 0; i < CHARACTER_VISEME_COUNT; ++i)
  {
    ANIM_CLIP* clip = m_VisemeNames[i].empty() ? nullptr : AcquireAnimClip(m_VisemeNames[i].c_str());
    if (!clip)
    {
      complete = false;
      break;
    }
    // The viseme node copies the shape it needs from the clip's first frame;
    // neither the clip node nor the hold on the clip is needed afterwards.
    CLIP_NODE clipNode(clip, m_Model.get());
    visemes->AddViseme(i, &clipNode, VISEME_WEIGHTS[i]);
    ReleaseAnimClip(clip);
  }

  // The nodes made for the previous head go whatever this head gives.
  if (VISEME_NODE* previous = m_VisemeNode)
  {
    m_VisemeNode = nullptr;
    previous->SetHold(false);
    if (previous->IsAutoDelete())
      previous->Finish();
    else
    {
      previous->DetachFromParent();
      delete previous;
    }
  }
  ReleaseBlink();

  // A missing clip is no error: the character has neither lip-sync nor
  // blinking from now on, and the unfinished node goes here.
  if (!complete)
    return true;

  visemes->Start(0.0f);
  // Root 5 owns the node from here (it is deleted with the root or by its
  // own Finish).
  m_VisemeNode = visemes.release();
  face->AddChild(m_VisemeNode);

  if (m_BlinkName.empty())
    return true;
  ANIM_CLIP* blinkClip = AcquireAnimClip(m_BlinkName.c_str());
  if (!blinkClip)
    return true;
  m_BlinkClip = blinkClip;
  // Both blink nodes are the character's own, reused for every blink.
  auto blink = std::make_unique<CLIP_NODE>(blinkClip, m_Model.get());
  blink->SetAutoDelete(false);
  auto chooser = std::make_unique<RANDOM_NODE>(m_Model.get());
  chooser->SetAutoDelete(false);
  chooser->SetRepeatNode(blink.get());
  chooser->SetDelayRange(BLINK_PAUSE_RANGE);
  chooser->SetDelayMinimum(blink->GetLength() + BLINK_PAUSE_AFTER);
  chooser->Start(0.0f);
  m_BlinkNode = blink.release();
  m_BlinkChooser = chooser.release();
  face->AddChild(m_BlinkChooser);
  return true;
}

void CHARACTER::ReleaseBlink()
{
  // The chooser first: the blink node may be its child at this moment.
  if (RANDOM_NODE* chooser = m_BlinkChooser)
  {
    m_BlinkChooser = nullptr;
    chooser->DetachFromParent();
    chooser->SetRepeatNode(nullptr);
    delete chooser;
  }
  if (CLIP_NODE* blink = m_BlinkNode)
  {
    m_BlinkNode = nullptr;
    blink->DetachFromParent();
    delete blink;
  }
  if (ANIM_CLIP* clip = m_BlinkClip)
  {
    m_BlinkClip = nullptr;
    ReleaseAnimClip(clip);
  }
}

#pragma once
// CHARACTER_ACTIVITY_CONVERSATION: holds a character still and turned to the
// one it talks with while a speech is under way. The speech starts it with
// the other party as its target, says when the character's lines start and
// end (the talk state), and sets its finished flag when it is over; the
// character then goes back to what it did before. Facing the partner is the
// Watching behaviour's work: its earlier setting comes back at the end.
//
// While the activity runs, the talk state shows in the body: a "Talking" or
// "Listening" idle variation of gestures (from the process-wide lists
// "TalkingPoses.list" and "ListeningPoses.list") fades into the character's
// third root, through the blend map; none shows while silent.

#include <memory>
#include <string>

#include "characters/character_activity.h"

class BLEND_MAP;
class CHARACTER_BEHAVIOUR;
class RANDOM_NODE;
class SCENE_NODE;
class WEIGHTED_POSE_LIST;

class CHARACTER_ACTIVITY_CONVERSATION : public CHARACTER_ACTIVITY
{
public:
  enum TALK_STATE : int
  {
    TALK_STATE_SILENT = 0,
    TALK_STATE_TALKING = 1,
    TALK_STATE_LISTENING = 2,
  };

  // How the gesture nodes fade in and out, and how long they pause.
  static constexpr float TALKING_FADE_TIME = 0.5f;
  static constexpr float TALKING_DELAY_MINIMUM = 1.0f;
  static constexpr float TALKING_DELAY_RANGE = 1.0f;
  static constexpr float LISTENING_FADE_TIME = 1.5f;
  static constexpr float LISTENING_DELAY_MINIMUM = 3.0f;
  static constexpr float LISTENING_DELAY_RANGE = 3.0f;

  explicit CHARACTER_ACTIVITY_CONVERSATION(CHARACTER* owner);
  // The gesture nodes leave the graph and go; while running, the Watching
  // behaviour gets its setting from before the start back.
  ~CHARACTER_ACTIVITY_CONVERSATION() override;

  bool ReturnsToPrevious() const override { return true; }
  // Declares "Conversation Target", loads the shared pose lists when they
  // are empty (a failure is reported and the activity still initialises) and
  // builds the two gesture nodes.
  bool Initialise() override;
  // The base's result; the gesture nodes follow the talk state and the
  // character's blend map.
  bool Update(float seconds) override;
  // Pauses the walk and turns the Watching behaviour to the partner,
  // remembering how it was.
  bool Start() override;
  // Silent again; the Watching behaviour as it was; the walk resumes when
  // it was paused here.
  bool Stop() override;
  // The Watching behaviour follows the new partner; its Start's result.
  bool OnTargetChanged() override;
  // "TalkingPoses.list", "ListeningPoses.list" and their clips.
  void CollectRequiredFiles(POINTER_ARRAY<char>& names, POINTER_ARRAY<FILEREADER>& sources) override;

  // The speech's calls: the talk state becomes talking, listening or
  // silent. True.
  bool StartTalking();
  bool StartListening();
  bool StopTalking();
  int GetTalkState() const { return m_TalkState; }

  RANDOM_NODE* GetTalkingNode() const { return m_TalkingNode.get(); }
  RANDOM_NODE* GetListeningNode() const { return m_ListeningNode.get(); }
  bool GetCouldTurn() const { return m_CouldTurn; }
  int GetWatchingWasActive() const { return m_WatchingWasActive; }

  // The process-wide lists every conversation shares.
  static const WEIGHTED_POSE_LIST& GetTalkingPoses();
  static const WEIGHTED_POSE_LIST& GetListeningPoses();
  // Empties both shared lists: the next initialisation loads them again.
  // Nodes already built keep reading the (now empty) lists.
  static void ReleaseSharedPoses();

private:
  // Deletes a gesture node after taking it out of the graph.
  struct NODE_DELETER
  {
    void operator()(RANDOM_NODE* node) const;
  };
  using NODE_PTR = std::unique_ptr<RANDOM_NODE, NODE_DELETER>;

  bool SetTalkState(int state);
  // (Re)builds both nodes for the character's model and blend map.
  void BuildNodes();
  // Puts the node the talk state asks for into the third root and fades
  // out the other; nothing shows while the activity is not running.
  void PlaceNodes();
  // One node shown (fading in) or not (fading out); `shown` tracks which.
  void ShowNode(RANDOM_NODE* node, bool wanted, bool& shown, float fadeTime);
  CHARACTER_BEHAVIOUR* GetWatching() const;
  // The Watching behaviour's target and state as they were at Start.
  void RestoreWatching();

  int m_TalkState = TALK_STATE_SILENT;
  bool m_CouldTurn = false;
  int m_WatchingWasActive = 0;
  // The Watching behaviour's target text at Start, by name only: the object
  // may go while the speech runs.
  std::string m_WatchingTargetName;
  NODE_PTR m_TalkingNode;
  NODE_PTR m_ListeningNode;
  bool m_TalkingShown = false;
  bool m_ListeningShown = false;
  // What the nodes were built for: a change rebuilds them.
  BLEND_MAP* m_NodeBlendMap = nullptr;
  SCENE_NODE* m_NodeModel = nullptr;
};

#pragma once
// Operations that make new clips and tracks out of others: the left-right
// mirror of a clip on a skeleton and the difference of two tracks. The
// in-place edits are ANIM_CLIP members (characters/anim_clip.h).

#include <memory>

class ANIM_CLIP;
class NODE_ANIMATION;
class SCENE_NODE;

// A new clip "L_<name>" playing the left-right mirror of `clip` on the
// skeleton (sampled every 1/30 s through a clip node); null when clip is null.
std::unique_ptr<ANIM_CLIP> MakeMirroredClip(SCENE_NODE* skeleton, ANIM_CLIP* clip);
// A copy of `clip` whose tracks of the named node (matched without regard to
// case) keep no keys or curves, for a user that must not see that track (a
// grip pose leaves the hand to a reach): the shared clip, which other nodes
// play, keeps it. Null when clip is null.
std::unique_ptr<ANIM_CLIP> MakeClipWithoutTrack(const ANIM_CLIP* clip, const char* nodeName);
// Builds into `result` a one-key track: a's first key times the inverse of
// b's, and constant curves holding a's curve values at time 0 minus b's.
void MakeDifferenceTrack(NODE_ANIMATION& result, const NODE_ANIMATION& a, const NODE_ANIMATION& b);

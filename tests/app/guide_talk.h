#pragma once
// Talking to the sample's guide as a learner does, in a player run's input
// script: a click on him opens his conversation, the player's first line is
// clicked in the speech panel, the guide answers with the way and pops up
// the map, and a click on the map's room one plays the film of room one over
// it. The steps from the click on, the frames they save, and the checks of
// those frames.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "tests/app/hud_reading.h"
#include "tests/app/player_run.h"
#include "tools/sample_media.h"

// The pop-up rectangle of a 1024 x 768 game page, in pixels: the map and
// the film show there, the map stretched over it.
constexpr int POP_UP_LEFT = 192, POP_UP_TOP = 196, POP_UP_RIGHT = 832, POP_UP_BOTTOM = 544;
// A point in the middle of the map's room one across, low on the map: where
// it lies over the speech panel, which stands over the lower view while
// talking. The map, shown last, is on top there for the mouse as for the
// eye.
constexpr int MAP_ROOM_ONE_X =
  POP_UP_LEFT + (POP_UP_RIGHT - POP_UP_LEFT) * (SAMPLE_MAP_BORDER + SAMPLE_MAP_ROOM_ONE_END) / 2 / SAMPLE_MAP_WIDTH;
constexpr int MAP_ROOM_ONE_Y = POP_UP_TOP + (POP_UP_BOTTOM - POP_UP_TOP) * 5 / 6;
constexpr int SPEECH_PANEL_TOP = 400;
static_assert(MAP_ROOM_ONE_Y > SPEECH_PANEL_TOP);
// The film's red bar, a little lightened by the view behind the pop-up.
constexpr uint32_t FILM_RED = 0xFFE02020u;

struct GUIDE_TALK
{
  // The frames of the talk: the click on him (its frame shot before the
  // click), the panel shown, the answer with the map, the film and a little
  // later.
  int m_Click = 0, m_Talking = 0, m_Choose = 0, m_Answered = 0, m_MapClick = 0, m_Film = 0, m_Later = 0;
  std::filesystem::path m_Shots[5]; // before, panel, answer, film, later
};

// A talk whose click on the guide comes at frame `click` of a run with
// frames of `stepMs`, its frames saved in `folder` under names ending in
// `tag`. The player's line takes a few seconds to say before the guide
// answers and the map pops up; the film lasts two seconds.
inline GUIDE_TALK PlanGuideTalk(int click, int stepMs, const std::filesystem::path& folder, const std::string& tag)
{
  const auto frames = [stepMs](int milliseconds) { return milliseconds / stepMs; };
  GUIDE_TALK talk;
  talk.m_Click = click;
  talk.m_Talking = click + frames(200);
  talk.m_Choose = talk.m_Talking + 1;
  talk.m_Answered = click + frames(4200);
  talk.m_MapClick = talk.m_Answered + 1;
  talk.m_Film = talk.m_MapClick + frames(600);
  talk.m_Later = talk.m_Film + frames(400);
  int i = 0;
  for (const char* name : {"before", "panel", "answer", "film", "later"})
    talk.m_Shots[i++] = folder / (name + tag + ".jpg");
  return talk;
}

// The talk's steps for an input script, the guide clicked at (x, y).
inline std::string GuideTalkScript(const GUIDE_TALK& talk, int x, int y)
{
  const auto at = [](int frame, const std::string& action) { return std::to_string(frame) + " " + action + ";"; };
  const auto click = [](int cx, int cy) { return "click " + std::to_string(cx) + "," + std::to_string(cy); };
  return at(talk.m_Click, "shot " + talk.m_Shots[0].string()) + at(talk.m_Click, click(x, y)) +
         at(talk.m_Talking, "shot " + talk.m_Shots[1].string()) + at(talk.m_Choose, click(FIRST_CHOICE_X, FIRST_CHOICE_Y)) +
         at(talk.m_Answered, "shot " + talk.m_Shots[2].string()) + at(talk.m_MapClick, click(MAP_ROOM_ONE_X, MAP_ROOM_ONE_Y)) +
         at(talk.m_Film, "shot " + talk.m_Shots[3].string()) + at(talk.m_Later, "shot " + talk.m_Shots[4].string());
}

// The run's frames show the talk: the speech panel over the view where it
// was not before the click; the line chosen answered, and the map popped
// up over the view (its rooms' colours, a little lightened by the view
// behind, fill a good part of the frame where none showed before); the
// map's click landed on room one, and the film of room one plays over the
// map (its sliding bars show where none did, and move on).
inline void ExpectGuideTalk(const GUIDE_TALK& talk, const RUN_RESULT& run)
{
  IMAGE shots[5];
  for (int i = 0; i < 5; ++i)
    ASSERT_TRUE(ReadSavedFrame(talk.m_Shots[i], shots[i])) << talk.m_Shots[i] << "\n" << run.m_Errors;

  EXPECT_FALSE(ShowsConversation(shots[0]));
  EXPECT_TRUE(ShowsConversation(shots[1])) << "no conversation opened on the click\n" << run.m_Errors;
  const std::string told = std::string("Guide says \"") + SAMPLE_WAY_ANSWER_LINE.m_Text + "\"";
  EXPECT_NE(run.m_Errors.find(told), std::string::npos) << run.m_Errors;
  for (uint32_t room : {SAMPLE_MAP_ROOM_ONE_COLOUR, SAMPLE_MAP_ROOM_TWO_COLOUR})
  {
    EXPECT_LT(ColourShare(shots[0], room, 0.0, 0.0, 1.0, 1.0), 0.02) << std::hex << room;
    EXPECT_GT(ColourShare(shots[2], room, 0.0, 0.0, 1.0, 1.0), 0.05) << std::hex << room;
  }
  const COLOUR clicked = HudColourAt(shots[2], MAP_ROOM_ONE_X, MAP_ROOM_ONE_Y, 3);
  EXPECT_GT(clicked.b, clicked.r + 60) << "not room one's blue at the map's click";
  const double left = POP_UP_LEFT / 1024.0, top = POP_UP_TOP / 768.0, right = POP_UP_RIGHT / 1024.0,
               bottom = POP_UP_BOTTOM / 768.0;
  EXPECT_LT(ColourShare(shots[2], FILM_RED, left, top, right, bottom), 0.01);
  EXPECT_GT(ColourShare(shots[3], FILM_RED, left, top, right, 400.0 / 768), 0.1) << "no film over the map";
  EXPECT_GT(MeanFrameDifference(shots[3], shots[4], left, top, right, 400.0 / 768), 10.0) << "the film stands still";
}

/*
 * Queues made-up SDL mouse events and checks the records that INPUT_LIBRARY builds from them. The
 * push helpers only fill SDL's process-wide queue, so a test pushes first and sees the effect in
 * the record of a later PollMouse. The fixture opens a library before each test, then releases it
 * and empties the queue. The last test uses a library that was never initialised.
 */
#include "app/input_library.h"

#include <SDL2/SDL.h>
#include <gtest/gtest.h>

namespace
{
void PushMotion(int dx, int dy)
{
  SDL_Event event = {};
  event.type = SDL_MOUSEMOTION;
  event.motion.xrel = dx;
  event.motion.yrel = dy;
  SDL_PushEvent(&event);
}

void PushButton(uint8_t button, bool down)
{
  SDL_Event event = {};
  event.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
  event.button.button = button;
  event.button.state = down ? SDL_PRESSED : SDL_RELEASED;
  SDL_PushEvent(&event);
}

void PushWheel(int notches)
{
  SDL_Event event = {};
  event.type = SDL_MOUSEWHEEL;
  event.wheel.y = notches;
  SDL_PushEvent(&event);
}

// A library opened in the background mode, which needs no window.
class INPUT_LIBRARY_TEST : public ::testing::Test
{
protected:
  void SetUp() override { ASSERT_EQ(m_Input.Initialise(nullptr, nullptr, 0), 1); }
  void TearDown() override
  {
    m_Input.Release();
    // The queue belongs to SDL, not to the library, so events a test left unpolled would otherwise
    // turn up in the next test's first record.
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
  }
  INPUT_LIBRARY m_Input;
};
} // namespace

TEST_F(INPUT_LIBRARY_TEST, OpensKeyboardAndMouseAndAcquiresTheMouse)
{
  EXPECT_TRUE(m_Input.HasKeyboard());
  EXPECT_TRUE(m_Input.HasMouse());
  EXPECT_TRUE(m_Input.GetFlags() & INPUT_LIBRARY::MOUSE_ACQUIRED);
  EXPECT_EQ(m_Input.CreateJoystick(), 0);
  EXPECT_EQ(m_Input.PollJoystick(), nullptr);
  const uint8_t* keys = m_Input.PollKeyboard();
  ASSERT_NE(keys, nullptr);
  EXPECT_NE(keys, m_Input.PollKeyboard()); // the two buffers take turns
}

TEST_F(INPUT_LIBRARY_TEST, PollsWithoutMotionKeepTheButtons)
{
  PushButton(SDL_BUTTON_RIGHT, true);
  const MOUSE_RECORD* first = m_Input.PollMouse();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->m_Buttons[1], 0x80);
  // Nothing is queued any more: motion and wheel fall back to 0, while the right button, index 1,
  // keeps its 0x80 until a release arrives.
  for (int i = 0; i < 2; ++i)
  {
    const MOUSE_RECORD* still = m_Input.PollMouse();
    ASSERT_NE(still, nullptr);
    EXPECT_EQ(still->m_X, 0);
    EXPECT_EQ(still->m_Y, 0);
    EXPECT_EQ(still->m_Z, 0);
    EXPECT_EQ(still->m_Buttons[1], 0x80);
    EXPECT_EQ(still->m_Buttons[0], 0);
  }
}

TEST_F(INPUT_LIBRARY_TEST, APressAndReleaseInOneFrameComeOutInTwoPolls)
{
  // Both events wait before the first poll. Merged into one record they would leave 0, and the
  // click would be lost.
  PushButton(SDL_BUTTON_LEFT, true);
  PushButton(SDL_BUTTON_LEFT, false);
  const MOUSE_RECORD* pressed = m_Input.PollMouse();
  ASSERT_NE(pressed, nullptr);
  EXPECT_EQ(pressed->m_Buttons[0], 0x80);
  const MOUSE_RECORD* released = m_Input.PollMouse();
  ASSERT_NE(released, nullptr);
  EXPECT_EQ(released->m_Buttons[0], 0);
}

TEST_F(INPUT_LIBRARY_TEST, MotionAfterAButtonWaitsForTheNextPoll)
{
  PushMotion(3, -2);
  PushMotion(4, 0);
  PushWheel(1);
  PushButton(SDL_BUTTON_MIDDLE, true);
  PushMotion(-5, 7);
  // The motions before the button add up, 3 + 4 = 7 across and -2 + 0 = -2 down, and one wheel
  // notch gives DI_WHEEL_DELTA. The button ends this record, so (-5, 7) is left for the second.
  const MOUSE_RECORD* first = m_Input.PollMouse();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->m_X, 7);
  EXPECT_EQ(first->m_Y, -2);
  EXPECT_EQ(first->m_Z, DI_WHEEL_DELTA);
  EXPECT_EQ(first->m_Buttons[2], 0x80);
  const MOUSE_RECORD* second = m_Input.PollMouse();
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(second->m_X, -5);
  EXPECT_EQ(second->m_Y, 7);
  EXPECT_EQ(second->m_Z, 0);
  EXPECT_EQ(second->m_Buttons[2], 0x80);
}

TEST_F(INPUT_LIBRARY_TEST, AnUnacquiredMouseIsAcquiredAgainByThePoll)
{
  PushMotion(1, 1);
  m_Input.UnacquireMouse(); // drops what was buffered, as the device does
  const MOUSE_RECORD* record = m_Input.PollMouse();
  ASSERT_NE(record, nullptr);
  // The (1, 1) pushed before the release is gone, and the poll itself has acquired the mouse
  // again.
  EXPECT_EQ(record->m_X, 0);
  EXPECT_TRUE(m_Input.GetFlags() & INPUT_LIBRARY::MOUSE_ACQUIRED);
  PushMotion(2, 0);
  EXPECT_EQ(m_Input.PollMouse()->m_X, 2);
}

TEST(INPUT_LIBRARY_WITHOUT_DEVICES, PollsAnswerNull)
{
  INPUT_LIBRARY input;
  EXPECT_EQ(input.PollMouse(), nullptr);
  EXPECT_EQ(input.PollKeyboard(), nullptr);
  EXPECT_EQ(input.AcquireMouse(), 0);
  EXPECT_EQ(input.GetFlags() & INPUT_LIBRARY::MOUSE_ACQUIRED, 0u);
  EXPECT_EQ(input.UnacquireMouse(), 0);
  EXPECT_EQ(input.Release(), 1);
}

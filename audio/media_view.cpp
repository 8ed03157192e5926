/*
 * Keeps a playing state that rules switch through Play and Stop, with no file, timer or picture
 * behind it.
 */
#include "audio/media_view.h"

MEDIA_VIEW::MEDIA_VIEW(GAME* game) : MEDIA_VISUAL(game)
{
  m_MediaType = MEDIA_TYPE_VIEW;
}

bool MEDIA_VIEW::Initialise()
{
  if (!MEDIA_VISUAL::Initialise())
    return false;
  METHOD_TABLE& table = GetMethods();
  // A view has nothing to show: its rule methods only play and stop.
  RegisterMethod(table, "Play", "%s plays", this, &MEDIA_VIEW::OnPlay);
  RegisterMethod(table, "Stop", "%s stops", this, &MEDIA_VIEW::OnStop);
  BindStateProperty();
  return RegisterMethods();
}

bool MEDIA_VIEW::Update(float seconds)
{
  // Nothing here ends the play, so a view stays "Playing" until Stop is called or its state is
  // set.
  return GAME_OBJECT::Update(seconds);
}

bool MEDIA_VIEW::Play()
{
  SetStateInternally("Playing");
  m_IsPlaying = true;
  return true;
}

bool MEDIA_VIEW::Stop()
{
  SetStateInternally("Stopped");
  m_IsPlaying = false;
  return true;
}

#pragma once
// What steering asks of a walking character: whether it is turning on the
// spot, whether it may, and to turn towards a direction after stopping its
// walk. Characters implement it; steering finds it on owners of the
// character kind.

class GAME_ENTITY;
class VECTOR3;

class CHARACTER_MOTION
{
public:
  virtual bool IsTurning() const = 0;
  virtual bool CanTurn() const = 0;
  // Turns about the vertical axis towards the direction (its vertical part
  // is ignored); false when the character cannot turn.
  virtual bool TurnTowards(const VECTOR3& direction) = 0;
  virtual void StopWalkAnimation() = 0;

protected:
  ~CHARACTER_MOTION() = default;
};

// The entity's walking interface when it is a character; null otherwise.
CHARACTER_MOTION* GetCharacterMotion(GAME_ENTITY* entity);

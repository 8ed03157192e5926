#pragma once
// What an object is made from (a palette entry): it records the prototype and
// fills the new object's initial properties.

class PROPERTY_MANAGER;
class VASK_OBJECT;

class PROTOTYPE_SOURCE
{
public:
  virtual ~PROTOTYPE_SOURCE() = default;
  // Default: the base properties merged as defaults, the extra ones assigned
  // over them, and the result merged into the target honouring OVERRIDE.
  virtual void FillProperties(PROPERTY_MANAGER& target);
  virtual VASK_OBJECT* GetPrototype() { return nullptr; }
  virtual PROPERTY_MANAGER* GetBaseProperties() { return nullptr; }
  virtual PROPERTY_MANAGER* GetExtraProperties() { return nullptr; }
};

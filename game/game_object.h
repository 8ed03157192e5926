#pragma once
// GAME_OBJECT: the base of everything a learner places in a game. It adds to
// the engine object the owning GAME, a kind (its row in the kind tables), the
// "Active" switch, an optional "State", the rule methods common to all objects
// and the persistence of one object block.
//
// A class declares its properties and registers its methods in Initialise
// (base first); the engine object's Initialise runs it through
// AddDefaultProperties, after the properties were read or filled.

#include <cstdint>
#include <string>
#include <vector>

#include "core/pointer_array.h"
#include "core/vask_object.h"
#include "game/game_object_factory.h"

class FILEREADER;
class GAME;
class GAME_ENTITY;
class OBJECT_WRITER;
class OCTREE_ENTRY;
class SCENE_NODE;
class PALETTE_ENTRY;
class TEXTURE;

// What a rule asks of a trigger zone (triggers and locations answer it).
class GAME_ZONE
{
public:
  virtual ~GAME_ZONE() = default;
  virtual int GetInsideCount() const = 0;
  virtual GAME_OBJECT* GetInsideAt(int index) const = 0;
  virtual bool ContainsEntity(GAME_OBJECT* entity, bool wholly) = 0;
  // Adds the value of the property of that name of each object inside.
  virtual void SumInsideProperty(PROPERTY* sum) = 0;
};

// What every object and controller says when a property it declares cannot
// be had (the data is damaged).
constexpr const char* MISSING_PROPERTY_MESSAGE = "Required default property does not exist, check data";
// Says it through the application's message box.
void ReportMissingProperty();

class GAME_OBJECT : public VASK_OBJECT
{
public:
  explicit GAME_OBJECT(GAME* game);

  // Only "Active" of a world object is acted on.
  int OnPropertyChangeCallback(PROPERTY* property) override;

  // The engine object's initialisation: properties from the source (when
  // given), this class's Initialise, then the name registered.
  bool InitialiseFrom(PROTOTYPE_SOURCE* source) { return VASK_OBJECT::Initialise(source); }
  // The same from a palette entry, which the object then keeps as its own.
  bool InitialiseFromEntry(PALETTE_ENTRY* entry);
  // Declares "Active"; derived classes call it first.
  virtual bool Initialise();
  bool AddDefaultProperties() override { return Initialise(); }

  virtual int GetKind() const = 0;
  // This object as an entity, or null, as a cast down to GAME_ENTITY gives
  // it, in one call where the cast walks the bases comparing type names.
  // AsEntity asks this.
  virtual GAME_ENTITY* AsGameEntity() { return nullptr; }
  int GetPaletteKind() const { return GetKindPaletteKind(GetKind()); }
  bool IsWorldObject() const { return GetKindWorldKind(GetKind()) != WORLD_KIND_NONE; }
  METHOD_TABLE& GetMethodTable() { return GetMethods(); }
  GAME* GetGame() const { return m_Game; }
  OBJECT_DIRECTORY* GetDirectory() override;

  // The base does no work: whether the object is active. Derived updates call
  // it first and do nothing when it answers false.
  virtual bool Update(float seconds);
  void SetActive(bool active);
  bool IsActive() const;
  virtual void ResetEvents() {}
  virtual void ShowMarkers() {}
  virtual void HideMarkers() {}
  // Taken into and out of the world by the "Active" switch (entities).
  virtual bool OnActivated() { return true; }
  virtual bool OnDeactivated() { return true; }
  // Triggers and locations are zones; null for every other object.
  virtual GAME_ZONE* GetZone() { return nullptr; }

  // In-world objects override these; a plain object has no place in the
  // world, so adding one is refused and it is never in the world.
  virtual bool AddToWorld();
  virtual bool RemoveFromWorld() { return true; }
  virtual bool IsInWorld() const { return false; }
  // Standing on another object: a plain object stands on nothing.
  virtual void ApplyStacking() {}
  virtual void ClearStacking() {}
  virtual void FollowStackBase(float seconds) { (void)seconds; }
  // How a trigger's shape is drawn (0: not drawn); refused by objects without
  // a shape.
  virtual bool SetNodeDisplayValue(int value);
  // What the world's sphere queries find of the object: its scene node and
  // its own octree entry; null for objects without them.
  virtual SCENE_NODE* GetSceneNode() const { return nullptr; }
  virtual OCTREE_ENTRY* GetOctreeEntry() const { return nullptr; }
  // The type of a media object (2 speaks lines); -1 for every other object.
  virtual int GetMediaType() const { return -1; }

  // The files the object needs, with the source each is read from at the same
  // position of the second list.
  virtual void CollectRequiredFiles(POINTER_ARRAY<char>& names, POINTER_ARRAY<FILEREADER>& sources);
  // The common rule methods.
  virtual bool RegisterMethods();

  // The body of the object's block.
  virtual bool Load(const char* text);
  virtual bool Save(OBJECT_WRITER& writer);
  bool Write(OBJECT_WRITER& writer) override { return Save(writer); }
  bool Read(const char* text) override { return Load(text); }

  bool RegisterWithGame();
  bool UnregisterFromGame();
  PALETTE_ENTRY* GetPaletteEntry() const { return m_PaletteEntry; }
  // The entry's position in the dataset's list of its kind; -1 without one.
  int GetPaletteIndex() const;
  // The icons of the palette entry; null without one.
  virtual TEXTURE* GetIconTexture();
  virtual TEXTURE* GetMapIconTexture();
  // The dataset's source of the object's palette kind; null without one.
  FILEREADER* GetKindFolder() const;
  bool BindStateProperty();
  void HideActiveMembers();
  void UnregisterName();
  // A copy owned by the same game and in no list; null on any failure.
  GAME_OBJECT* Clone();

  PROPERTY* GetActiveProperty() const { return m_ActiveProperty; }
  PROPERTY* GetStateProperty() const { return m_StateProperty; }

  // Rule method handlers.
  int OnSetActive() { SetActive(true); return 1; }
  int OnSetInactive() { SetActive(false); return 1; }
  int OnToggleActive() { SetActive(!IsActive()); return 1; }
  int OnToggleProperty(PROPERTY* name);
  int OnSetProperty(PROPERTY* name, PROPERTY* value);
  int OnAddToProperty(PROPERTY* name, PROPERTY* value);
  int OnReducePropertyBy(PROPERTY* name, PROPERTY* value);
  int OnMultiplyProperty(PROPERTY* name, PROPERTY* value);
  int OnDivideProperty(PROPERTY* name, PROPERTY* value);

  // The "devmode" option, read once per run (objects and controllers show
  // their debugging aids by it); tests start clean.
  static bool IsDevMode();
  static void ResetDevModeCache();

protected:
  ~GAME_OBJECT() override = default;
  int ApplyToProperty(int operation, PROPERTY* name, PROPERTY* value);

  GAME* m_Game;
  PROPERTY* m_ActiveProperty = nullptr;
  PROPERTY* m_StateProperty = nullptr;
  PALETTE_ENTRY* m_PaletteEntry = nullptr;
};

// Appends a copy of the name, and its source at the same position of the
// second list, unless the names list holds it already (case ignored).
void AddRequiredFile(POINTER_ARRAY<char>& names, POINTER_ARRAY<FILEREADER>& sources, const char* name,
                     FILEREADER* source);

// Whether the application has been asked to quit (loads stop between objects).
bool IsQuitRequested();

// While one lives (a game being read), the objects whose data file is not in
// the dataset are gathered here instead of each stopping the user with a box;
// Report then tells them together. One made while another lives passes its
// files to that one, which reports them.
class MISSING_OBJECT_FILES
{
public:
  MISSING_OBJECT_FILES();
  ~MISSING_OBJECT_FILES();
  MISSING_OBJECT_FILES(const MISSING_OBJECT_FILES&) = delete;
  MISSING_OBJECT_FILES& operator=(const MISSING_OBJECT_FILES&) = delete;

  // Keeps the file in the gatherer that lives; false when none does.
  static bool Gather(const char* fileName);
  // One file: its own box. Several: one box that counts them and names the
  // first few, each one on its own line in the log. Nothing from an inner
  // gatherer, or with nothing gathered.
  void Report();

private:
  MISSING_OBJECT_FILES* m_Outer = nullptr;
  std::vector<std::string> m_Files;
};

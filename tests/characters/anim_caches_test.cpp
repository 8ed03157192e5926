/*
 * Checks how the clip cache and the action cache load, count and find their entries. Clip tests
 * put small generated files in an in-memory source, acquire from it, then empty or refill it, so
 * that a result tells whether the cache read the source or used what it held. Action tests save
 * real action text, preload it and look it up by file name, name and prop. The tests own a local
 * cache, except the last, which goes through the global ones and so clears them before and after.
 */
#include "characters/anim_caches.h"

#include <gtest/gtest.h>

#include <string>

#include "characters/anim_clip.h"
#include "characters/grasp_action.h"
#include "core/memory_source.h"
#include "core/object_writer.h"
#include "game/dataset.h"
#include "scene/mesh_copy_stream.h"
#include "tests/characters/anim_test_support.h"
#include "tests/support/bytes_reader.h"
#include "tests/support/temp_folder.h"

namespace
{
void AddClip(MESH_COPY_STREAM& source, const char* fileName, const char* clipName)
{
  const std::string bytes = SmallClipFile(clipName);
  source.AddFile(fileName, bytes.data(), bytes.size());
}

std::string ActionFile(const char* name, const char* prop)
{
  ACTION_DATA action;
  action.m_Name = name;
  action.m_Description = "grasp";
  action.m_Pose = "Hold";
  action.m_Prop = prop;
  OBJECT_WRITER writer;
  writer.SetTextBuffer(true);
  // EXPECT, because ASSERT returns without a value and would not compile in a function that
  // returns a string.
  EXPECT_TRUE(action.Save(&writer));
  return writer.GetTextBuffer();
}

void AddAction(MESH_COPY_STREAM& source, const char* fileName, const char* name, const char* prop)
{
  const std::string text = ActionFile(name, prop);
  source.AddFile(fileName, text.data(), text.size());
}
} // namespace

TEST(AnimCacheTest, KeysIgnoreCaseAndExtensionButKeepFolders)
{
  ANIM_CACHE cache;
  MESH_COPY_STREAM source("anims");
  AddClip(source, "Walk.anim", "Walk");
  ANIM_CLIP* walk = cache.Acquire("Walk.anim", &source);
  ASSERT_TRUE(walk);
  EXPECT_EQ(walk->m_Name, "Walk");
  // Cached: no file needed any more.
  source.RemoveAllFiles();
  EXPECT_EQ(cache.Acquire("WALK", &source), walk);
  // The two Acquire calls, spelled differently, share one entry; FindEntry itself adds nothing to
  // the count.
  EXPECT_EQ(cache.FindEntry("walk.ANIM")->m_RefCount, 2);
  // The key keeps the spelling of the first Acquire, less its extension.
  EXPECT_EQ(cache.FindEntry("Walk")->m_Key, "Walk");

  AddClip(source, "Walk.anim", "Walk");
  // The source holds only "Walk.anim" without a folder, yet this loads: the folder sets the key
  // apart, not the file that is found.
  ANIM_CLIP* other = cache.Acquire("Folder\\Walk.anim", &source);
  ASSERT_TRUE(other);
  EXPECT_NE(other, walk);
  EXPECT_EQ(cache.GetEntryCount(), 2);

  EXPECT_EQ(cache.Acquire("", &source), nullptr);
  EXPECT_EQ(cache.Acquire(nullptr, &source), nullptr);
  // A name too long to be a key is refused without an entry.
  EXPECT_EQ(cache.Acquire((std::string(3000, 'w') + ".anim").c_str(), &source), nullptr);
  EXPECT_EQ(cache.GetEntryCount(), 2);
}

TEST(AnimCacheTest, CountsGoNegativeAndClipsStay)
{
  ANIM_CACHE cache;
  MESH_COPY_STREAM source("anims");
  AddClip(source, "Walk.anim", "Walk");
  ANIM_CLIP* walk = cache.Acquire("Walk", &source);
  ASSERT_TRUE(walk);
  ASSERT_EQ(cache.Acquire("Walk", &source), walk);
  EXPECT_EQ(cache.Release(walk), 1);
  EXPECT_EQ(cache.Release(walk), 0);
  EXPECT_EQ(cache.Release(walk), -1);
  // Two acquires and four releases: 1, 0, -1, -2. Nothing is freed at zero, so the Acquire below
  // still gets the same clip from an empty source and brings the count to -1.
  EXPECT_EQ(cache.Release(walk), -2);
  source.RemoveAllFiles();
  EXPECT_EQ(cache.Acquire("Walk", &source), walk);
  EXPECT_EQ(cache.FindEntry("Walk")->m_RefCount, -1);

  // Clips the cache does not hold.
  AddClip(source, "Walk.anim", "Walk");
  std::unique_ptr<ANIM_CLIP> direct = LoadAnimClip("Walk", &source);
  ASSERT_TRUE(direct);
  // Release goes by the clip's address. A match on the name "Walk" would have taken the held entry
  // from -1 to -2.
  EXPECT_EQ(cache.Release(direct.get()), -1);
  EXPECT_EQ(cache.Release(nullptr), -1);
  EXPECT_EQ(cache.FindEntry("Walk")->m_RefCount, -1);
}

TEST(AnimCacheTest, FailedLoadKeepsAnEmptyEntryAndIsRetried)
{
  ANIM_CACHE cache;
  MESH_COPY_STREAM source("anims");
  EXPECT_EQ(cache.Acquire("Run", &source), nullptr);
  const ANIM_CACHE_ENTRY* entry = cache.FindEntry("Run");
  ASSERT_TRUE(entry);
  EXPECT_EQ(entry->m_Clip, nullptr);
  EXPECT_EQ(entry->m_RefCount, 1);
  // AcquireByName has no source to load from, but it still counts on the empty entry.
  EXPECT_EQ(cache.AcquireByName("Run"), nullptr);
  EXPECT_EQ(entry->m_RefCount, 2);

  source.AddFile("Run.anim", "IANIM", 5); // not a clip
  EXPECT_EQ(cache.Acquire("Run", &source), nullptr);
  AddClip(source, "Run.anim", "Run");
  ANIM_CLIP* run = cache.Acquire("run.anim", &source);
  ASSERT_TRUE(run);
  EXPECT_EQ(cache.GetEntryCount(), 1);
  EXPECT_EQ(entry->m_Clip.get(), run);
  // Failed calls count too: the missing file, the call by name, the bad file and the final success
  // make 4. The entry found at the start is filled in place, not replaced.
  EXPECT_EQ(entry->m_RefCount, 4);
}

TEST(AnimCacheTest, ByNameOperationsAndAdd)
{
  ANIM_CACHE cache;
  EXPECT_EQ(cache.AcquireByName("Wave"), nullptr);
  EXPECT_EQ(cache.ReleaseByName("Wave"), -1);
  // No name gives 0 while an unknown name gives -1, so a 0 alone does not prove that an entry was
  // released.
  EXPECT_EQ(cache.ReleaseByName(""), 0);
  EXPECT_EQ(cache.ReleaseByName(nullptr), 0);
  EXPECT_EQ(cache.GetEntryCount(), 0);

  auto wave = std::make_unique<ANIM_CLIP>();
  ANIM_CLIP* clip = wave.get();
  ASSERT_TRUE(cache.Add("Gestures\\Wave.anim", std::move(wave)));
  EXPECT_EQ(cache.AcquireByName("gestures\\wave"), clip);
  // Add starts the count at 1 and AcquireByName makes it 2, hence 1, 0, -1 here. The bare "Wave"
  // misses and leaves this entry alone, so the release by pointer ends at -2.
  EXPECT_EQ(cache.ReleaseByName("Gestures\\Wave.ANIM"), 1);
  EXPECT_EQ(cache.ReleaseByName("Gestures\\Wave"), 0);
  EXPECT_EQ(cache.ReleaseByName("Gestures\\Wave"), -1);
  EXPECT_EQ(cache.ReleaseByName("Wave"), -1); // another key
  EXPECT_EQ(cache.Release(clip), -2);

  // Refused: the clip stays with the caller.
  auto again = std::make_unique<ANIM_CLIP>();
  // std::move is only a cast; a refused Add does not take the pointer, which is why the same one
  // can be offered again below.
  EXPECT_FALSE(cache.Add("GESTURES\\WAVE", std::move(again)));
  EXPECT_TRUE(again);
  EXPECT_FALSE(cache.Add("", std::move(again)));
  EXPECT_FALSE(cache.Add(nullptr, std::move(again)));
  EXPECT_TRUE(again);
  // A null clip is accepted under a valid name and makes an entry, the second one counted below.
  EXPECT_TRUE(cache.Add("Empty", nullptr));
  EXPECT_EQ(cache.GetEntryCount(), 2);
}

TEST(AnimCacheTest, PreloadFolderLoadsClipFilesNotYetHeld)
{
  ANIM_CACHE cache;
  MESH_COPY_STREAM source("anims");
  AddClip(source, "Walk.anim", "Walk");
  AddClip(source, "Stand.ANIM", "Stand");
  AddClip(source, "Recoil.anim", "Recoil");
  AddClip(source, "Copy.animx", "Copy");
  source.AddFile("Broken.anim", "xx", 2);
  source.AddFile("readme.txt", "hello", 5);

  ANIM_CLIP* walk = cache.Acquire("walk", &source);
  ASSERT_TRUE(walk);
  // Counts new clips only: Stand and Recoil. Walk is already held and keeps its count, Broken
  // leaves an entry without a clip, and ".animx" is not taken for ".anim".
  EXPECT_EQ(cache.PreloadFolder(&source), 2);
  EXPECT_EQ(cache.FindEntry("Walk")->m_RefCount, 1);
  EXPECT_EQ(cache.FindEntry("Walk")->m_Clip.get(), walk);
  EXPECT_TRUE(cache.FindEntry("Stand")->m_Clip);
  EXPECT_EQ(cache.FindEntry("Recoil")->m_RefCount, 1);
  EXPECT_FALSE(cache.FindEntry("Broken")->m_Clip);
  EXPECT_FALSE(cache.FindEntry("Copy"));
  EXPECT_FALSE(cache.FindEntry("readme"));

  // Only the failed one is tried again.
  EXPECT_EQ(cache.PreloadFolder(&source), 0);
  EXPECT_EQ(cache.FindEntry("Broken")->m_RefCount, 2);
  EXPECT_EQ(cache.FindEntry("Stand")->m_RefCount, 1);
  EXPECT_EQ(cache.PreloadFolder(nullptr), 0);
}

TEST(ActionCacheTest, PreloadFolderLoadsEachFileNameOnce)
{
  ACTION_CACHE cache;
  MESH_COPY_STREAM source("characters");
  AddAction(source, "A\\Grab.action", "Grab Cup", "Cup");
  AddAction(source, "B\\grab.ACTION", "Grab Other", "Cup");
  AddAction(source, "Gun.action", "Small Gun Grasp", "SmallGun");
  source.AddFile("Poses.action", "<OBJECT: TimedPoseList ></OBJECT>", 33);
  const std::string stray = ActionFile("Stray", "Cup");
  source.AddFile("Stray.txt", stray.data(), stray.size());

  // Grab and Gun. Unlike clip keys, folders do not tell actions apart, so "B\grab.ACTION" is a
  // repeat of the first; the pose list is no action, and Stray has the wrong extension.
  EXPECT_EQ(cache.PreloadFolder(&source), 2);
  ASSERT_EQ(cache.GetCount(), 2);
  EXPECT_EQ(cache.GetAt(0)->m_Name, "Grab Cup");
  EXPECT_EQ(cache.GetAt(0)->m_FileName, "A\\Grab.action");
  EXPECT_EQ(cache.PreloadFolder(&source), 0);

  // A second source adds only file names not yet known.
  MESH_COPY_STREAM second("more");
  AddAction(second, "GUN.action", "Other Gun", "SmallGun");
  AddAction(second, "Door.action", "Push Door", "Door");
  EXPECT_EQ(cache.PreloadFolder(&second), 1);
  EXPECT_EQ(cache.GetCount(), 3);

  BYTES_READER noList(std::string("x"));
  EXPECT_EQ(cache.PreloadFolder(&noList), 0);
  EXPECT_EQ(cache.PreloadFolder(nullptr), 0);
}

TEST(ActionCacheTest, LookUpsByFileNameNameAndProp)
{
  ACTION_CACHE cache;
  MESH_COPY_STREAM source("characters");
  AddAction(source, "Grab.action", "Grab Cup", "Cup");
  AddAction(source, "Gun.action", "Small Gun Grasp", "SmallGun");
  AddAction(source, "Sip.action", "Sip", "CUP");
  ASSERT_EQ(cache.PreloadFolder(&source), 3);

  EXPECT_EQ(cache.Find("C:\\data\\Characters/GUN.ACTION"), cache.GetAt(1));
  // The extension is part of the file name here, whereas the clip cache drops it.
  EXPECT_EQ(cache.Find("Gun"), nullptr);
  EXPECT_EQ(cache.Find(nullptr), nullptr);
  EXPECT_EQ(cache.FindByName("small gun grasp"), cache.GetAt(1));
  EXPECT_EQ(cache.FindByName("Gun.action"), nullptr);
  EXPECT_EQ(cache.FindByName(nullptr), nullptr);

  POINTER_ARRAY<ACTION_DATA> found;
  EXPECT_EQ(cache.FindForProp("cup", &found), 2);
  ASSERT_EQ(found.GetCount(), 2);
  EXPECT_EQ(found.GetAt(0), cache.GetAt(0));
  EXPECT_EQ(found.GetAt(1), cache.GetAt(2));
  // Each search empties the array first, so the two earlier matches are gone.
  EXPECT_EQ(cache.FindForProp("Table", &found), 0);
  EXPECT_EQ(found.GetCount(), 0);
  // Put in so that the empty array after the null prop shows it was cleared; -1 tells that case
  // from 0 matches.
  found.Append(cache.GetAt(0));
  EXPECT_EQ(cache.FindForProp(nullptr, &found), -1);
  EXPECT_EQ(found.GetCount(), 0);
}

TEST(ActionCacheTest, GlobalListIsFilledByTheDatasetLoader)
{
  ClearAnimCaches();
  // The hook must be in place before Load, since the list is filled during loading.
  InstallDatasetActionHook();
  TEMP_FOLDER folder;
  folder.WriteFile("Characters/SmallGunGrasp.action", ActionFile("Small Gun Grasp", "SmallGun"));
  folder.WriteFile("Props/Grab.action", ActionFile("Grab", "Cup")); // not the character folder
  {
    DATASET dataset;
    dataset.SetDiskMode(1);
    ASSERT_TRUE(dataset.Load(folder.Path().c_str()));
  }
  RemoveDatasetActionHook();
  // The dataset is already destroyed here, so the list does not depend on its lifetime. Only the
  // file under Characters was taken.
  ASSERT_EQ(GetActionCache().GetCount(), 1);
  EXPECT_EQ(GetActionCache().GetAt(0)->m_Prop, "SmallGun");
  EXPECT_TRUE(GetActionCache().Find("SmallGunGrasp.action"));

  MESH_COPY_STREAM source("anims");
  AddClip(source, "Walk.anim", "Walk");
  ASSERT_TRUE(GetAnimCache().Acquire("Walk", &source));
  // Drops the clip although its one reference was never released.
  ClearAnimCaches();
  EXPECT_EQ(GetAnimCache().GetEntryCount(), 0);
  EXPECT_EQ(GetActionCache().GetCount(), 0);
}

// Pictures, videos and views on the headless device: a pop-up shown for its
// "Duration" of frame time, a real AVI played into the texture once, looping
// or nested, the files they name found only where a game's files live, and
// a failed video load that a new "Filename" gets past.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "app/app_frame.h"
#include "audio/media_image.h"
#include "audio/media_video.h"
#include "audio/media_view.h"
#include "core/file_system_utils.h"
#include "core/object_memory_writer.h"
#include "game/game.h"
#include "game/user_data.h"
#include "platform/files/files.h"
#include "platform/media/video_writer.h"
#include "render/movie_texture.h"
#include "render/renderer.h"
#include "render/texture.h"
#include "render/texture_cache.h"
#include "tests/audio/media_fixture.h"
#include "tests/support/movie_steps.h"
#include "tests/support/tga_writer.h"
#include "tests/support/zip_writer.h"
#include "tests/support/wait_until.h"

namespace
{
// Frame i of the test videos: red 40 x i, green 200, blue 40.
void FillFrame(int frame, uint8_t* pixels, int width, int height, int pitch, void*)
{
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
    {
      uint8_t* p = pixels + y * pitch + x * 4;
      p[0] = 40;
      p[1] = 200;
      p[2] = uint8_t(40 * frame);
      p[3] = 255;
    }
}

// The first texel of level 0 as an ARGB word (0 when it cannot be read).
uint32_t FirstTexel(TEXTURE* texture)
{
  IDirect3DTexture9* level = texture ? texture->GetTexture() : nullptr;
  D3DLOCKED_RECT locked = {};
  if (!level || FAILED(level->LockRect(0, &locked, nullptr, D3DLOCK_READONLY)))
    return 0;
  const uint32_t texel = *static_cast<const uint32_t*>(locked.pBits);
  level->UnlockRect(0);
  return texel;
}

class MEDIA_IMAGE_VIDEO_TEST : public MEDIA_FIXTURE
{
protected:
  void SetUp() override
  {
    // The player's temporary folder (extracted and copied files) is the
    // test's own.
    const char* old = std::getenv("TMPDIR");
    m_HadTemp = old != nullptr;
    m_OldTemp = old ? old : "";
    setenv("TMPDIR", m_Temp.Path().c_str(), 1);
    ASSERT_TRUE(m_Frame.SetTempFolder(nullptr));
    MEDIA_FIXTURE::SetUp();
    DestroyGlobalRenderer();
    m_Renderer = CreateGlobalRenderer();
    if (!m_Renderer->CreateDevice(nullptr, 320, 240, 0x605))
      GTEST_SKIP() << "no graphics device";
    InstallMovieTextures();
  }

  void TearDown() override
  {
    // The media let go of their textures before the renderer goes.
    MEDIA_FIXTURE::TearDown();
    SetMovieTextureOpener(nullptr);
    DestroyGlobalRenderer();
    if (m_HadTemp)
      setenv("TMPDIR", m_OldTemp.c_str(), 1);
    else
      unsetenv("TMPDIR");
  }

  void WriteVideo(const std::string& relative, int frames, bool sound = false)
  {
    const std::filesystem::path path = m_Data.Path() / relative;
    std::filesystem::create_directories(path.parent_path());
    ASSERT_TRUE(WriteVideoFile(ToSystemPath(path.string()).c_str(), 16, 16, frames, 25, VIDEO_CODEC_LOSSLESS,
                               FillFrame, nullptr, sound));
  }

  // The game with one medium of these properties, named "Shown", over the
  // data folder as it is now (sources list their files once).
  template <class T>
  T* LoadOne(MEDIA_PROPS props, const std::string& before = "")
  {
    m_Dataset.Clear();
    m_Dataset.Load(m_Data.Path().string().c_str());
    props.insert(props.begin(), {"Name", TYPED_VALUE("Shown")});
    if (!LoadMediaGame(before + MediaBlock(props)))
      return nullptr;
    return Medium<T>("Shown");
  }

  static int Rule(MEDIA_BASE* medium, const char* method) { return medium->GetMethods().Invoke(method); }
  static std::string State(MEDIA_BASE* medium) { return medium->GetProperties().Find("State")->GetValue().AsText(); }

  // Rendered frames (the movie uploads in them) and media updates of
  // `seconds` each, with a video's movie on a stepped clock, until `done`.
  bool RunFrames(MEDIA_VIDEO* video, float seconds, const std::function<bool()>& done)
  {
    const auto frame = [&] {
      m_Renderer->BeginScene(seconds);
      m_Renderer->EndScene();
      video->Update(seconds);
    };
    return WaitUntil(done, [&] {
      MOVIE_TEXTURE* movie = video->GetMovie();
      if (movie && movie->GetGraph())
        StepMovie(*movie->GetGraph(), frame);
      else
        frame();
    });
  }

  TEMP_FOLDER m_Temp;
  TEMP_FOLDER m_Elsewhere; // outside the data and temporary folders
  std::string m_OldTemp;
  bool m_HadTemp = false;
  APP_FRAME m_Frame;
  RENDERER* m_Renderer = nullptr;
};

TEST_F(MEDIA_IMAGE_VIDEO_TEST, PopupShowsForItsDurationOfFrameTime)
{
  WriteDataFile("Images/sign.tga", MakeSolidTestTga(8, 8, 0xFF20C040));
  struct CASE
  {
    int m_Duration;
    int m_QuarterSecondsShown; // updates of 0.25 s after which it is still shown
  };
  for (const CASE& c : {CASE{4, 15}, CASE{0, 0}})
  {
    SCOPED_TRACE(c.m_Duration);
    MEDIA_PROPS props = {{"Type", TYPED_VALUE("Popup")}, {"Filename", TYPED_VALUE("sign.tga")}};
    if (c.m_Duration != 4)
      props.push_back({"Duration", TYPED_VALUE(c.m_Duration)});
    MEDIA_IMAGE* image = LoadOne<MEDIA_IMAGE>(props);
    ASSERT_NE(image, nullptr);
    ASSERT_NE(image->GetTexture(), nullptr);
    EXPECT_EQ(FirstTexel(image->GetTexture()) & 0xFFFFFF, 0x20C040u);
    EXPECT_FALSE(image->IsShown());

    ASSERT_EQ(Rule(image, "Play"), 1);
    EXPECT_TRUE(image->IsShown());
    EXPECT_EQ(State(image), "Playing");
    for (int i = 0; i < c.m_QuarterSecondsShown; ++i)
      ASSERT_TRUE(image->Update(0.25f));
    EXPECT_TRUE(image->IsShown());
    EXPECT_EQ(State(image), "Playing");
    image->Update(0.25f);
    EXPECT_FALSE(image->IsShown());
    EXPECT_EQ(State(image), "Stopped");
    EXPECT_FLOAT_EQ(image->GetProperties().Find("Timer")->GetValue().AsFloat(), 0.0f);
  }
}

TEST_F(MEDIA_IMAGE_VIDEO_TEST, PictureNamesReachOnlyTheGamesFiles)
{
  WriteDataFile("Images/sign.tga", MakeSolidTestTga(4, 4, 0xFF00FF00));
  WriteDataFile("outside.tga", MakeSolidTestTga(4, 4, 0xFFFF0000));
  const std::filesystem::path secret = m_Elsewhere.WriteFile("secret.tga", MakeSolidTestTga(4, 4, 0xFFFF0000));

  // Outside the data folders a name reaches nothing, however it is spelt.
  for (const std::string& name : {std::string("..\\outside.tga"), std::string("../outside.tga"), secret.string()})
  {
    MEDIA_IMAGE* image = LoadOne<MEDIA_IMAGE>({{"Type", TYPED_VALUE("Image")}, {"Filename", TYPED_VALUE(name)}});
    ASSERT_NE(image, nullptr) << name;
    EXPECT_EQ(image->GetTexture(), nullptr) << name;
  }
  // A path from the learner's machine finds the game's file of that name.
  MEDIA_IMAGE* image =
    LoadOne<MEDIA_IMAGE>({{"Type", TYPED_VALUE("Image")}, {"Filename", TYPED_VALUE("C:\\My Pictures\\sign.tga")}});
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(FirstTexel(image->GetTexture()) & 0xFFFFFF, 0x00FF00u);

  // A picture carried in the game file is shown from the copy the player
  // extracts into its temporary folder.
  WriteDataFile("Images/carried.tga", MakeSolidTestTga(4, 4, 0xFF0000FF));
  std::string userData;
  {
    OWNED<GAME> maker = MakeGame();
    ASSERT_TRUE(maker);
    USER_DATA::SetEmbedFilesOnSave(true);
    ASSERT_TRUE(GetUserDataFile(maker.get(), "carried.tga", USER_DATA_IMAGE, 1));
    OBJECT_MEMORY_WRITER writer;
    writer.BeginObject("USER_DATA");
    EXPECT_TRUE(maker->GetKindList(KIND_USER_DATA)->GetAt(0)->Save(writer));
    writer.EndObject();
    USER_DATA::SetEmbedFilesOnSave(false);
    userData = writer.GetText();
  }
  std::filesystem::remove(m_Data.Path() / "Images" / "carried.tga");
  image = LoadOne<MEDIA_IMAGE>({{"Type", TYPED_VALUE("Popup")}, {"Filename", TYPED_VALUE("carried.tga")}},
                               userData);
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(FirstTexel(image->GetTexture()) & 0xFFFFFF, 0x0000FFu);
  // Pictures are loaded past the texture cache: each medium holds its own.
  EXPECT_EQ(m_Renderer->GetTextureName(image->GetTexture()), nullptr);
}

TEST_F(MEDIA_IMAGE_VIDEO_TEST, VideoPlaysItsAviIntoTheTextureAndEnds)
{
  WriteVideo("Video/clip.avi", 6, true);
  MEDIA_VIDEO* video = LoadOne<MEDIA_VIDEO>(
    {{"Type", TYPED_VALUE("Video")}, {"Filename", TYPED_VALUE("clip.avi")}, {"Loop video", TYPED_VALUE(false)}});
  ASSERT_NE(video, nullptr);
  MOVIE_TEXTURE* movie = video->GetMovie();
  ASSERT_NE(movie, nullptr);
  EXPECT_EQ(video->GetTexture(), movie);
  EXPECT_TRUE(movie->HasAudio());
  EXPECT_FALSE(movie->IsPlaying());

  ASSERT_EQ(Rule(video, "Play"), 1);
  EXPECT_TRUE(video->IsShown());
  EXPECT_EQ(State(video), "Playing");
  EXPECT_TRUE(movie->IsPlaying());
  std::vector<uint32_t> reds;
  ASSERT_TRUE(RunFrames(video, 0.02f, [&] {
    const uint32_t red = (FirstTexel(movie) >> 16) & 0xFF;
    if (reds.empty() || reds.back() != red)
      reds.push_back(red);
    return !video->IsShown();
  }));
  // The frames went up in order; the play ended by itself.
  ASSERT_GE(reds.size(), 3u);
  for (size_t i = 1; i < reds.size(); ++i)
    EXPECT_GT(reds[i], reds[i - 1]);
  EXPECT_EQ(State(video), "Stopped");
  EXPECT_FALSE(movie->IsPlaying());
  EXPECT_EQ(video->GetPlayCount(), 0);
}

TEST_F(MEDIA_IMAGE_VIDEO_TEST, LoopingVideoRunsForItsDurationOrUntilStopped)
{
  WriteVideo("Video/clip.avi", 3);
  for (int duration : {10, 0})
  {
    SCOPED_TRACE(duration);
    MEDIA_VIDEO* video = LoadOne<MEDIA_VIDEO>(
      {{"Type", TYPED_VALUE("Video")}, {"Filename", TYPED_VALUE("clip.avi")}, {"Duration", TYPED_VALUE(duration)}});
    ASSERT_NE(video, nullptr);
    ASSERT_EQ(Rule(video, "Play"), 1);
    // 9.5 s of frame time, then the last half second.
    for (int i = 0; i < 19; ++i)
      video->Update(0.5f);
    EXPECT_TRUE(video->IsShown());
    EXPECT_TRUE(video->GetMovie()->IsPlaying());
    video->Update(0.5f);
    if (duration == 10)
    {
      EXPECT_FALSE(video->IsShown());
      EXPECT_EQ(State(video), "Stopped");
      EXPECT_FALSE(video->GetMovie()->IsPlaying());
      continue;
    }
    for (int i = 0; i < 200; ++i)
      video->Update(0.5f);
    EXPECT_TRUE(video->IsShown());
    EXPECT_EQ(State(video), "Playing");
    ASSERT_EQ(Rule(video, "Stop"), 1);
    EXPECT_FALSE(video->IsShown());
    EXPECT_FALSE(video->GetMovie()->IsPlaying());
  }
}

TEST_F(MEDIA_IMAGE_VIDEO_TEST, NestedPlaysCountAndAHidingStopEndsThemAll)
{
  WriteVideo("Video/clip.avi", 3);
  MEDIA_VIDEO* video = LoadOne<MEDIA_VIDEO>({{"Type", TYPED_VALUE("Video")}, {"Filename", TYPED_VALUE("clip.avi")}});
  ASSERT_NE(video, nullptr);
  MOVIE_TEXTURE* movie = video->GetMovie();
  ASSERT_NE(movie, nullptr);

  // Played twice by a rule and stopped once: hidden, and silent with it.
  ASSERT_EQ(Rule(video, "Play"), 1);
  ASSERT_EQ(Rule(video, "Play"), 1);
  EXPECT_EQ(video->GetPlayCount(), 2);
  ASSERT_EQ(Rule(video, "Stop"), 1);
  EXPECT_FALSE(video->IsShown());
  EXPECT_FALSE(movie->IsPlaying());
  EXPECT_FALSE(video->IsPlaying());
  EXPECT_EQ(State(video), "Stopped");
  EXPECT_EQ(video->GetPlayCount(), 0);

  // Not shown (a billboard's plays), only the matching last stop stops it;
  // a stop too many leaves the count at 0.
  ASSERT_TRUE(video->Play());
  ASSERT_TRUE(video->Play());
  ASSERT_TRUE(video->Stop());
  EXPECT_TRUE(movie->IsPlaying());
  EXPECT_EQ(State(video), "Playing");
  ASSERT_TRUE(video->Stop());
  EXPECT_FALSE(movie->IsPlaying());
  EXPECT_EQ(State(video), "Stopped");
  ASSERT_TRUE(video->Stop());
  EXPECT_EQ(video->GetPlayCount(), 0);
  ASSERT_TRUE(video->Play());
  EXPECT_TRUE(movie->IsPlaying());
}

TEST_F(MEDIA_IMAGE_VIDEO_TEST, LoopVideoShowsDurationAndSetsTheMovieLooping)
{
  WriteVideo("Video/clip.avi", 3);
  MEDIA_VIDEO* video = LoadOne<MEDIA_VIDEO>(
    {{"Type", TYPED_VALUE("Video")}, {"Filename", TYPED_VALUE("clip.avi")}, {"Loop video", TYPED_VALUE(false)}});
  ASSERT_NE(video, nullptr);
  PROPERTY* duration = video->GetProperties().Find("Duration");
  PROPERTY* loop = video->GetProperties().Find("Loop video");
  ASSERT_TRUE(duration && loop);
  EXPECT_TRUE(duration->HasFlag(PROPERTY::HIDDEN));
  EXPECT_TRUE(video->GetProperties().Find("Timer")->HasFlag(PROPERTY::HIDDEN));

  loop->SetValue(TYPED_VALUE(true));
  EXPECT_FALSE(duration->HasFlag(PROPERTY::HIDDEN));
  // The movie itself loops now: it runs past its three frames.
  ASSERT_EQ(Rule(video, "Play"), 1);
  int frames = 0;
  RunFrames(video, 0.02f, [&] { return ++frames > 30; });
  EXPECT_TRUE(video->GetMovie()->IsPlaying());
  EXPECT_TRUE(video->IsShown());
  loop->SetValue(TYPED_VALUE(false));
  EXPECT_TRUE(duration->HasFlag(PROPERTY::HIDDEN));
  EXPECT_TRUE(RunFrames(video, 0.02f, [&] { return !video->IsShown(); }));
}

TEST_F(MEDIA_IMAGE_VIDEO_TEST, FailedLoadGivesWayToANewFilename)
{
  WriteDataFile("Video/broken.avi", "not a movie at all");
  WriteVideo("Video/clip.avi", 2);
  MEDIA_VIDEO* video = LoadOne<MEDIA_VIDEO>({{"Type", TYPED_VALUE("Video")}, {"Filename", TYPED_VALUE("broken.avi")}});
  ASSERT_NE(video, nullptr);
  EXPECT_TRUE(video->HasLoadFailed());
  EXPECT_EQ(video->GetTexture(), nullptr);

  PROPERTY* filename = video->GetProperties().Find("Filename");
  filename->SetValue(TYPED_VALUE("clip.avi"));
  EXPECT_FALSE(video->HasLoadFailed());
  ASSERT_NE(video->GetMovie(), nullptr);

  // A name the game's files do not hold is no failed load.
  filename->SetValue(TYPED_VALUE("absent.avi"));
  EXPECT_FALSE(video->HasLoadFailed());
  EXPECT_NE(video->GetMovie(), nullptr);
}

TEST_F(MEDIA_IMAGE_VIDEO_TEST, VideoInAnArchiveIsCopiedOutUnderAPlayerMadeName)
{
  WriteVideo("clip.avi", 2);
  ZIP_WRITER zip;
  zip.Add("Video/clip.avi", m_Data.ReadFile("clip.avi"), 0);
  const std::filesystem::path archive = m_Elsewhere.WriteFile("game.zip", zip.Build());
  DATASET dataset;
  dataset.SetDiskMode(0);
  ASSERT_TRUE(dataset.Load(archive.string().c_str()));
  SetApplicationDataset(&dataset);

  MEDIA_VIDEO* video =
    LoadOne<MEDIA_VIDEO>({{"Type", TYPED_VALUE("Video")}, {"Filename", TYPED_VALUE("..\\..\\clip.avi")}});
  ASSERT_NE(video, nullptr);
  ASSERT_NE(video->GetMovie(), nullptr);
  // Only a file the player named itself was written, in its own folder.
  std::vector<std::string> written;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(m_Temp.Path()))
    written.push_back(entry.path().filename().string());
  ASSERT_EQ(written.size(), 1u);
  EXPECT_EQ(written[0].rfind(TEMP_FILE_PREFIX, 0), 0u) << written[0];
  EXPECT_FALSE(std::filesystem::exists(m_Temp.Path().parent_path() / "clip.avi"));
  EXPECT_FALSE(std::filesystem::exists(m_Temp.Path() / "clip.avi"));

  ASSERT_EQ(Rule(video, "Play"), 1);
  EXPECT_TRUE(video->GetMovie()->IsPlaying());
  // The copy goes with the medium.
  m_Game.reset();
  EXPECT_TRUE(std::filesystem::is_empty(m_Temp.Path()));
  SetApplicationDataset(&m_Dataset);
}

TEST_F(MEDIA_IMAGE_VIDEO_TEST, ViewOnlyPlaysAndStops)
{
  MEDIA_VIEW* view = LoadOne<MEDIA_VIEW>({{"Type", TYPED_VALUE("View")}, {"State", TYPED_VALUE("Playing")}});
  ASSERT_NE(view, nullptr);
  ASSERT_EQ(Rule(view, "Stop"), 1);
  EXPECT_FALSE(view->IsPlaying());
  EXPECT_EQ(State(view), "Stopped");
  ASSERT_EQ(Rule(view, "Play"), 1);
  EXPECT_EQ(State(view), "Playing");
  EXPECT_FALSE(view->IsShown());
  EXPECT_EQ(view->GetTexture(), nullptr);
  EXPECT_TRUE(view->Update(0.5f));

  // The picture kinds without a palette icon have stand-ins of their own.
  MEDIA_IMAGE* image = LoadOne<MEDIA_IMAGE>({{"Type", TYPED_VALUE("Popup")}});
  ASSERT_NE(image, nullptr);
  TEXTURE* imageIcon = image->GetIconTexture();
  LoadOne<MEDIA_VIDEO>({{"Type", TYPED_VALUE("Video")}});
  MEDIA_VIDEO* video = Medium<MEDIA_VIDEO>("Shown");
  ASSERT_NE(video, nullptr);
  EXPECT_NE(imageIcon, nullptr);
  EXPECT_NE(video->GetIconTexture(), nullptr);
  EXPECT_NE(video->GetIconTexture(), imageIcon);
}
} // namespace

TEST_F(MEDIA_IMAGE_VIDEO_TEST, APictureThatDoesNotLoadKeepsThePreviousOne)
{
  WriteDataFile("Images/sign.tga", MakeSolidTestTga(4, 4, 0xFF00FF00));
  WriteDataFile("Images/broken.tga", "not a picture at all");
  MEDIA_IMAGE* image = LoadOne<MEDIA_IMAGE>({{"Type", TYPED_VALUE("Popup")}, {"Filename", TYPED_VALUE("sign.tga")}});
  ASSERT_NE(image, nullptr);
  TEXTURE* shown = image->GetTexture();
  ASSERT_NE(shown, nullptr);
  // Neither a file that does not decode nor one that is not there puts the
  // renderer's white stand-in on the game page.
  for (const char* name : {"broken.tga", "missing.tga"})
  {
    image->GetProperties().Find("Filename")->SetValue(TYPED_VALUE(name));
    EXPECT_EQ(image->GetTexture(), shown) << name;
    EXPECT_EQ(FirstTexel(image->GetTexture()) & 0xFFFFFF, 0x00FF00u) << name;
  }
  // A medium whose first picture does not load has none.
  image = LoadOne<MEDIA_IMAGE>({{"Type", TYPED_VALUE("Popup")}, {"Filename", TYPED_VALUE("broken.tga")}});
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(image->GetTexture(), nullptr);
  EXPECT_NE(m_Renderer->GetBlankTexture(), nullptr);
}

// The game page's speech panel on the headless device, over a game read from
// text whose player talks with a character: the transcript's HTML line by
// line and conversation by conversation, the choices kept while they do not
// change, names and texts that look like markup, the controls missing, the
// pictures the boxes and the speaker screen show, and a click on a choice.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "app/app.h"
#include "audio/media_speech.h"
#include "audio/speech_event.h"
#include "characters/character.h"
#include "characters/player.h"
#include "core/object_memory_writer.h"
#include "core/property_manager.h"
#include "game/game.h"
#include "game/palette_entry.h"
#include "hypertext/hypertext_element.h"
#include "hypertext/hypertext_view.h"
#include "image/surface.h"
#include "render/renderer.h"
#include "render/texture.h"
#include "tests/support/back_buffer.h"
#include "tests/support/memory_display.h"
#include "tests/ui/gpi_fixture.h"
#include "ui/game_playing_interface.h"
#include "ui/interface_2d.h"
#include "ui/interface_element.h"
#include "ui/interface_hypertext_box.h"
#include "ui/interface_scroll_bar.h"

namespace
{
using PROPS = std::vector<std::pair<std::string, TYPED_VALUE>>;

constexpr const char* HERO = "Hero";
constexpr const char* GUIDE = "Guide";

std::string Block(const char* tag, const PROPS& props)
{
    PROPERTY_MANAGER properties;
    for (const auto& [name, value] : props)
        properties.Create(name, value);
    OBJECT_MEMORY_WRITER writer;
    writer.BeginObject(tag);
    properties.Write(writer);
    writer.EndObject();
    return writer.GetText();
}

std::string Speech(const std::string& name, const std::string& text, bool inPlayerList = true)
{
    return Block("MEDIA", {{"Name", TYPED_VALUE(name.c_str())},
                           {"Type", TYPED_VALUE("Speech")},
                           {"Speech Text", TYPED_VALUE(text.c_str())},
                           {"Filename", TYPED_VALUE("")},
                           {"In Player List", TYPED_VALUE(inPlayerList)}});
}

// Said by the hero, the speech makes the guide do something: the guide is
// who it is said to.
std::string SaidToGuide(const std::string& speech)
{
    return Block("RULE", {{"Name", TYPED_VALUE(("To guide " + speech).c_str())},
                          {"Description", TYPED_VALUE("")},
                          {"Active", TYPED_VALUE(true)},
                          {"Type", TYPED_VALUE("Attribute On Object")},
                          {"Cause Entity", TYPED_VALUE(HERO)},
                          {"Cause Property", TYPED_VALUE("Spoken")},
                          {"Property Comparison", TYPED_VALUE("equals")},
                          {"Cause Property Level", TYPED_VALUE(speech.c_str())},
                          {"Effect Entity", TYPED_VALUE(GUIDE)},
                          {"Effect Method", TYPED_VALUE("Toggle Property")},
                          {"Effect Method Parameter", TYPED_VALUE("Spoken")},
                          {"Effect Method Parameter 2", TYPED_VALUE("N/A")}});
}

std::string TalkGameText(const std::string& blocks)
{
    PROPERTY_MANAGER properties;
    properties.Create("Name", TYPED_VALUE("Talk"));
    OBJECT_MEMORY_WRITER writer;
    properties.Write(writer);
    return "<OBJECT: GAME >" + writer.GetText() + Block("PLAYER", {{"Name", TYPED_VALUE(HERO)}}) + blocks +
           "</OBJECT>";
}

class ICON_ENTRY : public PALETTE_ENTRY
{
public:
    ICON_ENTRY() : PALETTE_ENTRY(nullptr) {}
    int GetPaletteKind() const override { return PALETTE_CHARACTER; }
};

// A character with no body: enough to be talked to, named, and pictured by
// its palette entry's icon.
class TALKER : public CHARACTER
{
public:
    explicit TALKER(GAME* game) : CHARACTER(game) {}
    bool Initialise() override
    {
        GetProperties().AddDefault("Name", TYPED_VALUE(GUIDE));
        return GAME_OBJECT::Initialise();
    }
    void SetEntry(PALETTE_ENTRY* entry) { m_PaletteEntry = entry; }
};

// Pixels of a rectangle darker than mid grey (the boxes' text is black).
int CountInk(const std::vector<uint32_t>& pixels, const RECT& r)
{
    int ink = 0;
    for (int y = std::max<int>(r.top, 0); y < std::min<int>(r.bottom, GPI_TEST_HEIGHT); ++y)
        for (int x = std::max<int>(r.left, 0); x < std::min<int>(r.right, GPI_TEST_WIDTH); ++x)
        {
            const uint32_t p = pixels[size_t(y) * GPI_TEST_WIDTH + size_t(x)];
            if (((p >> 16) & 255) + ((p >> 8) & 255) + (p & 255) < 3 * 128)
                ++ink;
        }
    return ink;
}

// The distinct link targets of a box's document.
std::set<std::string> LinkTargets(HYPERTEXTBOX_CONTROL* box)
{
    std::set<std::string> targets;
    HYPERTEXT_VIEW* view = box ? box->PeekView() : nullptr;
    if (view)
        for (const auto& element : view->m_Elements)
            if (!element->GetLinkTarget().empty())
                targets.insert(element->GetLinkTarget());
    return targets;
}

class SPEECH_PANEL_TEST : public GPI_FIXTURE
{
protected:
    void SetUp() override
    {
        GPI_FIXTURE::SetUp();
        if (IsSkipped())
            return;
        // The boxes lay their documents out on surfaces of a display.
        ASSERT_TRUE(StartMemoryDisplay());
    }
    void TearDown() override
    {
        // The conversation and the game hold the talker and its entry, whose
        // icon is a texture of the device.
        m_Interface.reset();
        m_Game.reset();
        m_Entry.reset();
        GPI_FIXTURE::TearDown();
        ClearElementTimers();
        StopMemoryDisplay();
    }

    // The game page over a game of the blocks, with the guide; false when
    // any of it fails.
    bool StartTalk(const std::string& blocks, const GAME_PAGE_ASC_OPTIONS& options = {})
    {
        const bool started = StartGamePage(options);
        if (!started && m_Interface)
        {
            Pane().SetGameWorld(m_World.get());
            Pane().Layout(GPI_TEST_WIDTH, GPI_TEST_HEIGHT, false);
        }
        if (!m_Interface || !LoadGameText(TalkGameText(blocks)))
            return false;
        m_Guide = AddToGame<TALKER>(*m_Game, GUIDE);
        if (!m_Guide || !Hero())
            return false;
        // Near enough to talk with.
        Hero()->SetPosition(m_Guide->GetPosition() + VECTOR3(1.0f, 0.0f, 0.0f));
        return started && Pane().ResetForGame() && m_Interface->SetPage(INTERFACE_PAGE_GAME) == 1;
    }
    // The guide pictured by a flat icon of that colour.
    void GiveGuideIcon(float r, float g, float b)
    {
        TEXTURE* icon = g_Renderer->CreateNamedTexture("guide_icon", TEXTURE_KIND_TEXTURE, 0, D3DFMT_A8R8G8B8,
                                                       D3DPOOL_MANAGED, 0, 8, 8, 1);
        ASSERT_NE(icon, nullptr);
        ASSERT_TRUE(icon->FillColour(r, g, b, 1.0f));
        m_Entry = std::make_unique<ICON_ENTRY>();
        m_Entry->SetIconTexture(icon);
        m_Guide->SetEntry(m_Entry.get());
    }
    // The talk mode with the guide, as a press on it starts it.
    SPEECH_EVENT* Talk()
    {
        m_Interface->SetModeTarget(m_Guide);
        m_Interface->SetInteractionMode(INTERACTION_SPEAK);
        return m_Interface->GetConversation();
    }
    void StopTalking() { m_Interface->SetInteractionMode(INTERACTION_PLAYING); }

    MEDIA_SPEECH* Find(const char* name) const
    {
        return m_Game ? dynamic_cast<MEDIA_SPEECH*>(m_Game->FindObject(name)) : nullptr;
    }
    PLAYER* Hero() const { return m_Game ? m_Game->GetPlayer() : nullptr; }
    HYPERTEXTBOX_CONTROL* Box(int32_t id) { return dynamic_cast<HYPERTEXTBOX_CONTROL*>(FindElementById(id)); }
    SCROLLBAR_CONTROL* Bar(int32_t id) { return dynamic_cast<SCROLLBAR_CONTROL*>(FindElementById(id)); }

    TALKER* m_Guide = nullptr;
    std::unique_ptr<ICON_ENTRY> m_Entry;
};

// The transcript line of one speaker and speech, as the panel writes it.
std::string Line(const std::string& speech, const std::string& speaker, const std::string& text, bool player)
{
    return "<a href=\"" + speech + "\">&nbsp;<img src=\"" + speaker + "\" width=20 height=20 border=1>&nbsp;&nbsp;" +
           speaker + ":&nbsp;" + (player ? "<i>" : "<b>") + "\"" + text + "\"" + (player ? "</i>" : "</b>") +
           "</a><br>";
}
} // namespace

TEST_F(SPEECH_PANEL_TEST, TheTranscriptSetsThePlayerInItalicsTheCharacterInBoldAndRulesOffEachConversation)
{
    ASSERT_TRUE(StartTalk(Speech("Hello", "Hello there") + Speech("Welcome", "Welcome, friend", false)));
    EXPECT_EQ(Pane().GetTranscriptBody(), "");

    ASSERT_NE(Talk(), nullptr);
    Pane().AppendConversationLine(Hero(), Find("Hello"));
    Pane().AppendConversationLine(m_Guide, Find("Welcome"));
    const std::string first =
        Line("Hello", HERO, "Hello there", true) + Line("Welcome", GUIDE, "Welcome, friend", false);
    // One conversation: the lines follow each other with nothing between.
    EXPECT_EQ(Pane().GetTranscriptBody(), first);

    // The talk ends and another begins: its first line comes under a rule.
    StopTalking();
    ASSERT_NE(Talk(), nullptr);
    Pane().AppendConversationLine(Hero(), Find("Hello"));
    EXPECT_EQ(Pane().GetTranscriptBody(), first + "<hr>" + Line("Hello", HERO, "Hello there", true));

    // Talking again straight from the talk mode makes a new conversation
    // just as well, whichever address it gets.
    ASSERT_NE(Talk(), nullptr);
    Pane().AppendConversationLine(m_Guide, Find("Welcome"));
    EXPECT_EQ(Pane().GetTranscriptBody(), first + "<hr>" + Line("Hello", HERO, "Hello there", true) + "<hr>" +
                                              Line("Welcome", GUIDE, "Welcome, friend", false));

    // The transcript box shows one link per line.
    EXPECT_EQ(LinkTargets(Box(ID_GPI_TRANSCRIPT)), (std::set<std::string>{"hello", "welcome"}));

    // A new game starts an empty transcript, whose first line has no rule.
    StopTalking();
    ASSERT_TRUE(Pane().ResetForGame());
    EXPECT_EQ(Pane().GetTranscriptBody(), "");
    ASSERT_NE(Talk(), nullptr);
    Pane().AppendConversationLine(Hero(), Find("Hello"));
    EXPECT_EQ(Pane().GetTranscriptBody(), Line("Hello", HERO, "Hello there", true));
}

TEST_F(SPEECH_PANEL_TEST, TheTranscriptScrollsToItsNewestLines)
{
    ASSERT_TRUE(StartTalk(Speech("Hello", "Hello there")));
    ASSERT_NE(Talk(), nullptr);
    HYPERTEXTBOX_CONTROL* box = Box(ID_GPI_TRANSCRIPT);
    SCROLLBAR_CONTROL* bar = Bar(ID_GPI_TRANSCRIPT_SCROLL);
    ASSERT_TRUE(box && bar);
    EXPECT_EQ(bar->GetMinimum(), 0);
    EXPECT_EQ(bar->GetStep(), 1);
    for (int i = 0; i < 30; ++i)
        Pane().AppendConversationLine(Hero(), Find("Hello"));
    const int32_t hidden = box->GetLineCount() - box->GetVisibleLineCount();
    ASSERT_GT(hidden, 0);
    EXPECT_EQ(bar->GetMaximum(), hidden);
    EXPECT_EQ(bar->GetValue(), hidden);
    EXPECT_EQ(box->GetScrollPosition(), hidden);

    // The bar scrolls the box.
    bar->SetValue(2);
    EXPECT_EQ(box->GetScrollPosition(), 2);
}

TEST_F(SPEECH_PANEL_TEST, ChoicesAreRebuiltOnlyWhenTheConversationsListChanges)
{
    std::string blocks;
    for (int i = 1; i <= 20; ++i)
    {
        const std::string name = "Ask " + std::to_string(i);
        blocks += Speech(name, "Question " + std::to_string(i)) + SaidToGuide(name);
    }
    blocks += Speech("Late", "A late question", false) + SaidToGuide("Late");
    ASSERT_TRUE(StartTalk(blocks));
    HYPERTEXTBOX_CONTROL* box = Box(ID_GPI_CHOICES);
    SCROLLBAR_CONTROL* bar = Bar(ID_GPI_CHOICES_SCROLL);
    ASSERT_TRUE(box && bar);

    SPEECH_EVENT* talk = Talk();
    ASSERT_NE(talk, nullptr);
    ASSERT_EQ(talk->GetAvailable().size(), 20u);
    Pane().RefreshSpeechChoices();
    EXPECT_EQ(Pane().GetShownChoices(), talk->GetAvailable());
    EXPECT_EQ(LinkTargets(box).size(), 20u);
    EXPECT_TRUE(LinkTargets(box).count("ask 20"));
    ASSERT_GT(bar->GetMaximum(), 2);
    EXPECT_EQ(bar->GetValue(), 0);

    // Scrolled down, the same list leaves the box where it is.
    bar->SetValue(2);
    ASSERT_EQ(box->GetScrollPosition(), 2);
    HYPERTEXT_VIEW* view = box->PeekView();
    const size_t elements = view->m_Elements.size();
    Pane().RefreshSpeechChoices();
    EXPECT_EQ(box->GetScrollPosition(), 2);
    EXPECT_EQ(bar->GetValue(), 2);
    EXPECT_EQ(view->m_Elements.size(), elements);

    // A speech offered while talking comes first, and the box starts again
    // at its top.
    Find("Late")->GetInPlayerListProperty()->SetValue(TYPED_VALUE(true));
    ASSERT_EQ(talk->GetAvailable().front(), Find("Late"));
    Pane().RefreshSpeechChoices();
    EXPECT_EQ(Pane().GetShownChoices().front(), Find("Late"));
    EXPECT_EQ(box->GetScrollPosition(), 0);
    EXPECT_EQ(bar->GetValue(), 0);

    // Without a conversation the list empties once.
    StopTalking();
    Pane().RefreshSpeechChoices();
    EXPECT_TRUE(Pane().GetShownChoices().empty());
    EXPECT_TRUE(LinkTargets(box).empty());
}

TEST_F(SPEECH_PANEL_TEST, TheChoicesFollowTheConversationOnlyWhileThePanelShows)
{
    GAME_PAGE_ASC_OPTIONS options;
    options.m_Active = 1;
    ASSERT_TRUE(StartTalk(Speech("Hello", "Hello there") + SaidToGuide("Hello") + Speech("Bye", "Goodbye", false) +
                              SaidToGuide("Bye"),
                          options));
    ASSERT_NE(Talk(), nullptr);
    Pane().Update(0.01f);
    ASSERT_EQ(Pane().GetShownChoices(), std::vector<MEDIA_SPEECH*>{Find("Hello")});

    // The panel hidden, the end of the talk leaves the last list.
    StopTalking();
    ASSERT_FALSE(Pane().GetSpeechScreen()->IsVisibleInTree());
    Find("Hello")->GetInPlayerListProperty()->SetValue(TYPED_VALUE(false));
    Find("Bye")->GetInPlayerListProperty()->SetValue(TYPED_VALUE(true));
    Pane().Update(0.01f);
    EXPECT_EQ(Pane().GetShownChoices(), std::vector<MEDIA_SPEECH*>{Find("Hello")});

    // Shown again with the next talk, the panel lists its options.
    ASSERT_NE(Talk(), nullptr);
    Pane().Update(0.01f);
    EXPECT_EQ(Pane().GetShownChoices(), std::vector<MEDIA_SPEECH*>{Find("Bye")});
}

TEST_F(SPEECH_PANEL_TEST, NamesAndTextsThatLookLikeMarkupAreEscapedAndForgeNoLink)
{
    const std::string name = "Q&A \"1\" <b>";
    const std::string text = "</b></a><a href=\"Forged\">&amp; 'yes' <i>";
    ASSERT_TRUE(StartTalk(Speech(name, text) + SaidToGuide(name) + Speech("Forged", "Never offered", false)));
    ASSERT_NE(Find(name.c_str()), nullptr);
    ASSERT_NE(Talk(), nullptr);
    Pane().AppendConversationLine(Hero(), Find(name.c_str()));
    EXPECT_EQ(Pane().GetTranscriptBody(),
              Line("Q%26A %221%22 %3Cb%3E", HERO, "&lt;/b&gt;&lt;/a&gt;&lt;a href=&quot;Forged&quot;&gt;&amp;amp; 'yes' &lt;i&gt;",
                   true));

    // Each box has the one link, naming the speech (the reader lowers the
    // case of what it reads), and shows the text as it was written.
    for (HYPERTEXTBOX_CONTROL* box : {Box(ID_GPI_TRANSCRIPT), Box(ID_GPI_CHOICES)})
    {
        if (box == Box(ID_GPI_CHOICES))
            Pane().RefreshSpeechChoices();
        const std::set<std::string> targets = LinkTargets(box);
        ASSERT_EQ(targets.size(), 1u);
        EXPECT_EQ(m_Game->FindObject(targets.begin()->c_str()), Find(name.c_str()));
        std::unique_ptr<char[]> shown = box->GetDocumentText(HT_FORMAT_PLAIN);
        ASSERT_NE(shown, nullptr);
        EXPECT_NE(std::string(shown.get()).find(text), std::string::npos) << shown.get();
    }
}

TEST_F(SPEECH_PANEL_TEST, WithoutItsControlsThePanelIsReportedAndDoesNothing)
{
    for (int missing : {ID_GPI_TRANSCRIPT, ID_GPI_CHOICES, ID_GPI_TRANSCRIPT_SCROLL, ID_GPI_CHOICES_SCROLL})
    {
        SCOPED_TRACE(missing);
        GAME_PAGE_ASC_OPTIONS options;
        options.m_Omit = {missing};
        m_Boxes.clear();
        EXPECT_FALSE(StartTalk(Speech("Hello", "Hello there") + SaidToGuide("Hello"), options));
        EXPECT_TRUE(Reported("Couldn't find speech interface controls"));
        // Whatever is left of the panel stays as it is.
        ASSERT_NE(m_Guide, nullptr);
        Pane().ResetForGame();
        ASSERT_NE(Talk(), nullptr);
        Pane().AppendConversationLine(Hero(), Find("Hello"));
        Pane().RefreshTranscript();
        Pane().RefreshSpeechChoices();
        if (HYPERTEXTBOX_CONTROL* transcript = Box(ID_GPI_TRANSCRIPT))
        {
            EXPECT_TRUE(LinkTargets(transcript).empty());
        }
        if (HYPERTEXTBOX_CONTROL* choices = Box(ID_GPI_CHOICES))
        {
            EXPECT_TRUE(LinkTargets(choices).empty());
        }
        StopTalking();
        m_Interface.reset();
        m_Game.reset();
        m_Guide = nullptr;
    }
}

TEST_F(SPEECH_PANEL_TEST, TheBoxesPictureObjectsByTheirIcons)
{
    ASSERT_TRUE(StartTalk(Speech("Hello", "Hello there")));
    GiveGuideIcon(0.0f, 1.0f, 0.0f);
    std::unique_ptr<SURFACE> picture(Pane().LoadObjectImage("guide"));
    ASSERT_NE(picture, nullptr);
    EXPECT_EQ(picture->m_Width, 8);
    EXPECT_EQ(picture->m_Height, 8);
    // No object, or one without an icon: no picture.
    EXPECT_EQ(Pane().LoadObjectImage("Nobody"), nullptr);
    EXPECT_EQ(Pane().LoadObjectImage(HERO), nullptr);
    EXPECT_EQ(Pane().LoadObjectImage(nullptr), nullptr);
}

TEST_F(SPEECH_PANEL_TEST, TheTranscriptIsDrawnWithItalicAndBoldRuns)
{
    ASSERT_TRUE(StartTalk(Speech("Hello", "MMMM MMMM MMMM") + Speech("Reply", "MMMM MMMM MMMM", false)));
    ASSERT_NE(Talk(), nullptr);
    HYPERTEXTBOX_CONTROL* box = Box(ID_GPI_TRANSCRIPT);
    ASSERT_NE(box, nullptr);
    const RECT area = box->GetScreenRect();
    const std::string head =
        "<HTML><STYLE>h1 { font-size:14pt; font-weight:bold; }h2 { font-size:12pt; font-weight:bold; }p  { "
        "font-size:10pt; font-weight:normal; }a  { text-decoration:none; color:black; font-size:10pt; "
        "font-weight:normal; font-family:arial; }</STYLE><BODY bgcolor=#F4F3DD>";
    auto plain = [&](std::string line)
    {
        for (const char* tag : {"<i>", "</i>", "<b>", "</b>"})
            if (const size_t at = line.find(tag); at != std::string::npos)
                line.erase(at, std::string(tag).size());
        return head + line + "</BODY></HTML>";
    };
    Pane().ShowModePanel(GPI_PANEL_SPEECH);

    Pane().AppendConversationLine(Hero(), Find("Hello"));
    const std::string spoken = Pane().GetTranscriptBody();
    const std::vector<uint32_t> italicPixels = DrawInterface();
    const int italic = CountInk(italicPixels, area);
    box->SetText(plain(spoken).c_str(), HT_FORMAT_HTML);
    const std::vector<uint32_t> plainPixels = DrawInterface();
    const int plainSpoken = CountInk(plainPixels, area);
    ASSERT_GT(plainSpoken, 0) << "no text drawn";
    // Italics lean the same strokes: about as much ink, elsewhere.
    EXPECT_NEAR(italic, plainSpoken, plainSpoken / 4);
    EXPECT_NE(italicPixels, plainPixels);

    ASSERT_TRUE(Pane().ResetForGame());
    Pane().ShowModePanel(GPI_PANEL_SPEECH);
    Pane().AppendConversationLine(m_Guide, Find("Reply"));
    const int bold = CountInk(DrawInterface(), area);
    box->SetText(plain(Pane().GetTranscriptBody()).c_str(), HT_FORMAT_HTML);
    const int plainAnswered = CountInk(DrawInterface(), area);
    // Bold strokes are wider.
    EXPECT_GT(bold, plainAnswered + plainAnswered / 10);
}

TEST_F(SPEECH_PANEL_TEST, TheSpeakerPictureIsTheCharacterTalkedTo)
{
    ASSERT_TRUE(StartTalk(Speech("Hello", "Hello there") + SaidToGuide("Hello")));
    GiveGuideIcon(0.0f, 0.0f, 1.0f);
    Pane().ShowModePanel(GPI_PANEL_SPEECH);
    INTERFACE_ELEMENT* picture = FindElementById(ID_GPI_SPEAKER_PICTURE);
    ASSERT_NE(picture, nullptr);
    const RECT r = picture->GetScreenRect();
    ASSERT_GT(r.right - r.left, 8);
    auto blueCorners = [&](const std::vector<uint32_t>& pixels)
    {
        int blue = 0;
        for (const POINT p : {POINT{r.left + 1, r.top + 1}, POINT{r.right - 2, r.top + 1}, POINT{r.left + 1, r.bottom - 2},
                              POINT{r.right - 2, r.bottom - 2}, POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2}})
            if ((PixelAt(pixels, p.x, p.y) & 0xFFFFFF) == 0x0000FF)
                ++blue;
        return blue;
    };
    // No conversation, no picture.
    EXPECT_EQ(blueCorners(DrawInterface()), 0);
    ASSERT_NE(Talk(), nullptr);
    // The icon covers the whole screen, stretched.
    EXPECT_EQ(blueCorners(DrawInterface()), 5);
}

namespace
{
// An application whose interface is the game page over the test's game, so
// that the choices' link handler finds the conversation through it.
class TALK_APP : public APP
{
public:
    // The frame options the interface's start-up reads, as the test frame
    // has them.
    TALK_APP()
    {
        m_Options.AddOption("TileGridCols", TYPED_VALUE(4));
        m_Options.AddOption("TileGridRows", TYPED_VALUE(4));
        m_Options.AddOption(INTERFACE_HOST_OPTION, TYPED_VALUE(""));
        m_Options.SetOption(APP_OPTIONS::OPTION_SYSCUR, TYPED_VALUE(true));
    }
    // The game stays the test's: the application releases none.
    ~TALK_APP() override { m_CurrentGame = nullptr; }
    void SetCurrentGame(GAME* game) { m_CurrentGame = game; }
};
} // namespace

TEST_F(SPEECH_PANEL_TEST, AClickOnAChoiceMakesThePlayerSayIt)
{
    MakePlainGame();
    TALK_APP app;
    m_Files.WriteFile("default.asc", GamePageInterfaceAsc());
    m_Source = std::make_unique<FILEREADER_FOLDER>(m_Files.Path().c_str());
    INTERFACE_2D& face = app.GetInterface();
    face.AddFileSource(m_Source.get());
    ASSERT_TRUE(face.Initialise()) << (m_Boxes.empty() ? "" : m_Boxes.back());
    GAME_PLAYING_INTERFACE& pane = face.GetGamePlayingPane();
    pane.SetGameWorld(m_World.get());
    pane.Layout(GPI_TEST_WIDTH, GPI_TEST_HEIGHT, false);
    ASSERT_NE(LoadGameText(TalkGameText(Speech("Hello", "Hello there") + SaidToGuide("Hello"))), nullptr);
    app.SetCurrentGame(m_Game.get());
    m_Guide = AddToGame<TALKER>(*m_Game, GUIDE);
    m_Game->GetPlayer()->SetPosition(m_Guide->GetPosition() + VECTOR3(1.0f, 0.0f, 0.0f));
    ASSERT_TRUE(pane.ResetForGame());

    face.SetModeTarget(m_Guide);
    face.SetInteractionMode(INTERACTION_SPEAK);
    SPEECH_EVENT* talk = face.GetConversation();
    ASSERT_NE(talk, nullptr);
    pane.RefreshSpeechChoices();
    auto* choices = dynamic_cast<HYPERTEXTBOX_CONTROL*>(FindElementById(ID_GPI_CHOICES));
    ASSERT_NE(choices, nullptr);
    // A point on the choice's link, in the box's parent's coordinates.
    POINT on = {-1, -1};
    for (int y = 0; y < choices->GetHeight() && on.x < 0; ++y)
        for (int x = 0; x < choices->GetWidth() && on.x < 0; ++x)
            if (const char* link = choices->GetBox()->GetLinkAt(x, y); link && std::string(link) == "hello")
                on = {choices->GetLeft() + x, choices->GetTop() + y};
    ASSERT_GE(on.x, 0) << "no link drawn";
    MOUSE_TRANSITIONS transitions{};
    choices->OnLeftButtonDown(on.x, on.y, transitions);
    choices->OnLeftButtonUp(on.x, on.y, transitions);

    EXPECT_EQ(talk->GetPlayerLine(), Find("Hello"));
    EXPECT_EQ(pane.GetTranscriptBody(), Line("Hello", HERO, "Hello there", true));

    face.SetInteractionMode(INTERACTION_PLAYING);
}

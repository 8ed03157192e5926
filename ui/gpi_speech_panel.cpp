// The speech panel of the game page: the transcript of the conversations
// heard so far, what the player can say next, and the picture of the
// character spoken to. Both boxes show HTML the panel writes; the game's
// names and texts go into it escaped, so no speech can add markup or links.
#include "ui/game_playing_interface.h"

#include <algorithm>
#include <memory>
#include <string>
#include <string_view>

#include "audio/media_speech.h"
#include "audio/speech_event.h"
#include "characters/character.h"
#include "characters/player.h"
#include "game/game.h"
#include "game/game_object_factory.h"
#include "hypertext/html_reader.h"
#include "hypertext/html_source.h"
#include "image/surface.h"
#include "render/renderer.h"
#include "ui/element_image.h"
#include "ui/interface_2d.h"
#include "ui/interface_hypertext_box.h"
#include "ui/interface_scroll_bar.h"

namespace
{
constexpr const char* CHOICES_HEAD =
    "<HTML><STYLE>h1 { font-size:14pt; font-weight:bold; }h2 { font-size:12pt; font-weight:bold; }p  { "
    "font-size:10pt; font-weight:normal; }a  { text-decoration:none; color:black; font-size:10pt; "
    "font-weight:normal; font-family:arial; }</STYLE><BODY bgcolor=#DAEDF7>";
constexpr const char* CHOICES_TAIL = "</BODY></HTML>";

HYPERTEXTBOX_CONTROL* AsBox(INTERFACE_ELEMENT* element)
{
    return dynamic_cast<HYPERTEXTBOX_CONTROL*>(element);
}

SCROLLBAR_CONTROL* AsScrollBar(INTERFACE_ELEMENT* element)
{
    return dynamic_cast<SCROLLBAR_CONTROL*>(element);
}

std::string_view NameOf(const GAME_OBJECT* object)
{
    const char* name = object ? object->GetRegisteredName() : nullptr;
    return name ? name : "";
}

std::string_view TextOf(const MEDIA_SPEECH* speech)
{
    const char* text = speech ? speech->GetSpeechText() : nullptr;
    return text ? text : "";
}

// The bar's page to 0 and its maximum to the lines the box cannot show, each
// written (and the thumb placed again) only when it changed.
void FitScrollBar(HYPERTEXTBOX_CONTROL& box, SCROLLBAR_CONTROL& bar)
{
    if (bar.GetPage() != 0)
    {
        bar.SetPage(0);
        bar.UpdateThumb();
    }
    const int32_t maximum = std::max(bar.GetMinimum(), box.GetLineCount() - box.GetVisibleLineCount());
    if (maximum != bar.GetMaximum())
        bar.SetRange(bar.GetMinimum(), maximum, bar.GetValue(), bar.GetStep());
}

// Scrolls the bar and then the box to a line. A new text put the box back at
// its top while the bar may already stand at that value, in which case the
// bar does not call back.
void ScrollTo(HYPERTEXTBOX_CONTROL& box, SCROLLBAR_CONTROL& bar, int32_t line)
{
    bar.SetValue(line);
    if (box.GetScrollPosition() != bar.GetValue())
        box.SetScrollPosition(bar.GetValue());
}

// The change routine of both scroll bars: the box scrolls to the bar's value.
int32_t ScrollBox(SCROLLBAR_CONTROL* bar, void* data)
{
    if (bar && data)
        static_cast<HYPERTEXTBOX_CONTROL*>(data)->SetScrollPosition(bar->GetValue());
    return 1;
}

std::unique_ptr<SURFACE> LoadImageForBoxes(const char* name)
{
    GAME_PLAYING_INTERFACE* page = FindGamePage();
    return std::unique_ptr<SURFACE>(page ? page->LoadObjectImage(name) : nullptr);
}

// A press on a choice's link says it; the release is handled too, so that
// the box starts no selection.
bool ChooseSpeech(const char* target, INTERFACE_ELEMENT*, int32_t phase)
{
    return OnSpeechChosen(target, nullptr, phase) != 0;
}
} // namespace

int GAME_PLAYING_INTERFACE::InitialiseSpeechPanel()
{
    HYPERTEXTBOX_CONTROL* transcript = AsBox(m_TranscriptBox);
    HYPERTEXTBOX_CONTROL* choices = AsBox(m_ChoicesBox);
    SCROLLBAR_CONTROL* transcriptScroll = AsScrollBar(m_TranscriptScroll);
    SCROLLBAR_CONTROL* choicesScroll = AsScrollBar(m_ChoicesScroll);
    if (transcript)
    {
        transcript->SetImageLoader(&LoadImageForBoxes);
        transcript->SetReadOnly(1);
        // Its text can be selected and copied.
        transcript->SetCanHaveFocus(1);
    }
    if (choices)
    {
        choices->SetImageLoader(&LoadImageForBoxes);
        choices->SetReadOnly(1);
        choices->SetCanHaveFocus(0);
        if (HYPERTEXT_BOX* box = choices->GetBox())
            box->AddLinkHandler(&ChooseSpeech);
    }
    if (transcriptScroll && transcript)
    {
        transcriptScroll->SetChangeCallback(&ScrollBox, transcript);
        transcriptScroll->SetRange(0, 0, 0, 1);
    }
    if (choicesScroll && choices)
    {
        choicesScroll->SetChangeCallback(&ScrollBox, choices);
        choicesScroll->SetRange(0, 0, 0, 1);
    }
    if (m_SpeakerPicture)
    {
        m_SpeakerPicture->SetDrawCallback(&GAME_PLAYING_INTERFACE::DrawSpeakerPicture);
        m_SpeakerPicture->AddFlags(ELEMENT_MANUALDRAW);
    }
    return transcript && choices && transcriptScroll && choicesScroll && m_SpeakerPicture ? 1 : 0;
}

void GAME_PLAYING_INTERFACE::AppendConversationLine(GAME_OBJECT* speaker, MEDIA_SPEECH* speech)
{
    if (!speaker || !speech)
        return;
    const SPEECH_EVENT* conversation = m_Owner ? m_Owner->GetConversation() : nullptr;
    const uint64_t serial = conversation ? conversation->GetSerial() : 0;
    // A line of another conversation than the last line's starts a new part.
    if (m_LastConversationSerial != 0 && m_LastConversationSerial != serial)
        m_TranscriptBody += "<hr>";
    m_LastConversationSerial = serial;

    const bool player = speaker->GetKind() == KIND_PLAYER;
    const std::string speakerName = UrlEncode(NameOf(speaker));
    m_TranscriptBody += "<a href=\"";
    m_TranscriptBody += UrlEncode(NameOf(speech));
    m_TranscriptBody += "\">&nbsp;<img src=\"";
    m_TranscriptBody += speakerName;
    m_TranscriptBody += "\" width=20 height=20 border=1>&nbsp;&nbsp;";
    m_TranscriptBody += EscapeHtmlText(NameOf(speaker));
    m_TranscriptBody += ":&nbsp;";
    m_TranscriptBody += player ? "<i>" : "<b>";
    m_TranscriptBody += "\"";
    m_TranscriptBody += EscapeHtmlText(TextOf(speech));
    m_TranscriptBody += "\"";
    m_TranscriptBody += player ? "</i>" : "</b>";
    m_TranscriptBody += "</a><br>";
    RefreshTranscript();
}

void GAME_PLAYING_INTERFACE::RefreshTranscript()
{
    HYPERTEXTBOX_CONTROL* box = AsBox(m_TranscriptBox);
    SCROLLBAR_CONTROL* bar = AsScrollBar(m_TranscriptScroll);
    if (!box || !bar)
        return;
    box->SetText((m_TranscriptHead + m_TranscriptBody + m_TranscriptTail).c_str(), HT_FORMAT_HTML);
    FitScrollBar(*box, *bar);
    // The newest lines are the ones to see.
    ScrollTo(*box, *bar, bar->GetMaximum());
}

void GAME_PLAYING_INTERFACE::RefreshSpeechChoices()
{
    if (!AsBox(m_ChoicesBox) || !AsScrollBar(m_ChoicesScroll))
        return;
    const SPEECH_EVENT* conversation = m_Owner ? m_Owner->GetConversation() : nullptr;
    if (conversation)
    {
        const std::vector<MEDIA_SPEECH*>& available = conversation->GetAvailable();
        // Rebuilding the same list would scroll the box back to its top.
        if (!available.empty() && available == m_ShownChoices)
            return;
        m_ShownChoices = available;
    }
    else
    {
        if (m_ShownChoices.empty())
            return;
        m_ShownChoices.clear();
    }
    ShowSpeechChoices();
}

void GAME_PLAYING_INTERFACE::ShowSpeechChoices()
{
    HYPERTEXTBOX_CONTROL* box = AsBox(m_ChoicesBox);
    SCROLLBAR_CONTROL* bar = AsScrollBar(m_ChoicesScroll);
    if (!box || !bar)
        return;
    GAME* game = GetGame();
    const PLAYER* player = game ? game->GetPlayer() : nullptr;
    const std::string playerName = UrlEncode(NameOf(player));
    std::string html = CHOICES_HEAD;
    for (const MEDIA_SPEECH* choice : m_ShownChoices)
    {
        html += "<a href=\"";
        html += UrlEncode(NameOf(choice));
        html += "\">&nbsp;<img src=\"";
        html += playerName;
        html += "\" width=16 height=16 border=1>&nbsp;\"";
        html += EscapeHtmlText(TextOf(choice));
        html += "\"</a><br>";
    }
    html += CHOICES_TAIL;
    box->SetText(html.c_str(), HT_FORMAT_HTML);
    FitScrollBar(*box, *bar);
    ScrollTo(*box, *bar, 0);
}

SURFACE* GAME_PLAYING_INTERFACE::LoadObjectImage(const char* name)
{
    GAME* game = GetGame();
    GAME_OBJECT* object = game && name ? game->FindObject(name) : nullptr;
    TEXTURE* icon = object ? object->GetIconTexture() : nullptr;
    return icon ? CreateElementImage(icon).release() : nullptr;
}

int32_t GAME_PLAYING_INTERFACE::DrawSpeakerPicture(INTERFACE_ELEMENT* element, void* context, int x, int y, int force)
{
    if (!element)
        return 0;
    const int32_t drawn = element->Draw(context, x, y, force);
    GAME_PLAYING_INTERFACE* page = FindGamePage();
    INTERFACE_2D* owner = page ? page->GetOwner() : nullptr;
    const SPEECH_EVENT* conversation = owner ? owner->GetConversation() : nullptr;
    CHARACTER* character = conversation ? conversation->GetCharacter() : nullptr;
    TEXTURE* icon = character ? character->GetIconTexture() : nullptr;
    if (!icon || !g_Renderer || !element->IsVisible())
        return drawn;
    const RECT rectangle = {x + element->GetLeft(), y + element->GetTop(), x + element->GetRight(),
                            y + element->GetBottom()};
    g_Renderer->DrawTextureRect(icon, &rectangle, nullptr, nullptr, true, false);
    return drawn;
}

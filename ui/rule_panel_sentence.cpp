// The rule panel's sentence: the parts that show it, and the texts of the
// cause, the condition, the effects and the whole rule.
#include "ui/rule_panel.h"

#include <cstring>

#include "core/method_table.h"
#include "core/vask_object.h"
#include "game/game_object.h"
#include "platform/graphics/font_face.h"
#include "ui/game_playing_interface.h"
#include "ui/interface_2d.h"
#include "ui/interface_element.h"
#include "ui/interface_screen.h"

namespace
{
// Turns a rule's cause, trigger, effects and delay into an English sentence, and draws pieces of
// text on elements of the rule panel. The Build methods for single pieces return strings cut to
// RULE_PART_TEXT_LIMIT, and BuildRuleSentence builds them afresh and joins them in m_Sentence.
// Cause and condition read the same m_If, m_Every, m_CauseType and m_TriggerType, so their
// wordings must be changed together to stay grammatical. A RULE_SENTENCE_PART has to be
// initialised before its text can appear and detached before it goes away, because its element
// holds a raw pointer to it.
constexpr uint32_t PART_TEXT_FORMAT = DT_CENTER | DT_BOTTOM | DT_SINGLELINE;
constexpr D3DCOLOR PART_TEXT_COLOUR = 0xFF000000;

void CutText(std::string& text, size_t limit)
{
    if (text.size() > limit)
        text.resize(limit);
}

// The value of a watched "Name"; empty while there is none.
std::string NameText(const PROPERTY* name)
{
    return name ? name->GetValue().AsText() : std::string();
}

const char* EveryWord(int every) { return every ? "every" : "any"; }
} // namespace

// Fills each "%s" with the next argument and turns "%%" into "%"; a "%" before anything else is
// copied as it is. With "%s takes %s" and the arguments "Ann" and "key" the result is "Ann takes
// key". A null format gives an empty string, and the result never exceeds limit bytes.
std::string FormatRuleSentence(const char* format, std::initializer_list<const char*> arguments, size_t limit)
{
    std::string result;
    if (!format)
        return result;
    auto next = arguments.begin();
    for (const char* p = format; *p && result.size() < limit; ++p)
    {
        if (p[0] == '%' && p[1] == 's')
        {
            // Once the arguments are used up, a further "%s" simply vanishes from the result.
            if (next != arguments.end())
            {
                // The iterator moves on even for a null argument, so the later ones keep their
                // places.
                const char* argument = *next++;
                // Only the room that is left gets filled. The argument is not scanned again, so a
                // "%s" inside it stays plain text.
                if (argument)
                    result.append(argument, strnlen(argument, limit - result.size()));
            }
            ++p;
        }
        else if (p[0] == '%' && p[1] == '%')
        {
            result += '%';
            ++p;
        }
        else
            result += *p;
    }
    CutText(result, limit);
    return result;
}

// ---------------------------------------------------------------------------
// RULE_SENTENCE_PART

int RULE_SENTENCE_PART::Initialise(RULE_PANEL* panel, INTERFACE_ELEMENT* textElement, INTERFACE_ELEMENT* pictureElement)
{
    // Nothing is stored unless all three are given, so a failed call leaves the part as it was.
    if (!panel || !textElement || !pictureElement)
        return 0;
    m_Panel = panel;
    m_TextElement = textElement;
    m_PictureElement = pictureElement;
    // Detach needs the id to look the element up without touching a pointer that may be stale.
    m_TextElementId = textElement->GetId();
    // The static Draw gets this part back as its data, so the part must stay at the same address
    // until Detach.
    m_TextElement->SetDrawCallbackWithData(&RULE_SENTENCE_PART::Draw, this, 0);
    m_TextElement->AddFlags(ELEMENT_MANUALDRAW);
    return 1;
}

// A callback whose data is no longer this part is left in place. The pointers are null afterwards,
// so a second call does nothing.
void RULE_SENTENCE_PART::Detach()
{
    // The interface may have gone first: touch the element only while the id
    // table still knows it.
    if (m_TextElement && LookupElementId(m_TextElementId) == m_TextElement &&
        m_TextElement->GetDrawData() == this)
    {
        m_TextElement->SetDrawCallbackWithData(nullptr, nullptr, 0);
        m_TextElement->RemoveFlags(ELEMENT_MANUALDRAW);
    }
    m_Panel = nullptr;
    m_TextElement = nullptr;
    m_PictureElement = nullptr;
}

// Null counts as empty, and longer text is cut to RULE_PART_TEXT_LIMIT bytes. m_Text must have
// room for one byte more, the closing zero.
void RULE_SENTENCE_PART::SetText(const char* text)
{
    const size_t length = text ? strnlen(text, RULE_PART_TEXT_LIMIT) : 0;
    if (length)
        std::memcpy(m_Text, text, length);
    m_Text[length] = 0;
    if (m_TextElement)
        m_TextElement->SetTooltip(m_Text);
}

// The cast gives null for an element that is not a SCREEN and also after Detach; the call then
// does nothing.
void RULE_SENTENCE_PART::SetPicture(TEXTURE* texture)
{
    if (auto* screen = dynamic_cast<SCREEN*>(m_PictureElement))
    {
        screen->SetImage(texture);
        screen->Invalidate();
    }
}

TEXTURE* RULE_SENTENCE_PART::GetPicture() const
{
    const auto* screen = dynamic_cast<const SCREEN*>(m_PictureElement);
    return screen ? screen->GetImage() : nullptr;
}

void RULE_SENTENCE_PART::Clear()
{
    SetPicture(nullptr);
    SetText("");
}

void RULE_SENTENCE_PART::Show(int show)
{
    if (m_TextElement)
        m_TextElement->Show(show);
}

int32_t RULE_SENTENCE_PART::Draw(INTERFACE_ELEMENT* element, void* context, int x, int y, int force, void* data,
                                 int32_t)
{
    auto* part = static_cast<RULE_SENTENCE_PART*>(data);
    if (!element)
        return 0;
    // The element is drawn first so that the sentence lies on top of it.
    element->Draw(context, x, y, force);
    RULE_PANEL* panel = part ? part->m_Panel : nullptr;
    if (!panel || !part->m_Text[0] || !panel->GetFont() || !panel->GetInterface())
        return 1;
    panel->GetInterface()->GetGamePlayingPane().DrawScaledText(panel->GetFont(), part->m_Text,
                                                               element->GetScreenRect(), PART_TEXT_FORMAT,
                                                               PART_TEXT_COLOUR, false, 0);
    return 1;
}

// ---------------------------------------------------------------------------
// The texts

std::string RULE_PANEL::BuildCauseSentence() const
{
    // A missing name, or a trigger that does not fit the cause, leaves the text empty. With m_If
    // set, cause 3 and a level of 50 it becomes "If accumulated weight of 50".
    const std::string opener = m_If ? "If" : "While";
    const std::string name = m_CauseObject ? NameText(m_CauseNameProperty) : std::string();
    const std::string level = std::to_string(m_Level.AsInt());
    std::string text;
    switch (m_CauseType)
    {
    case 0:
        // The word is joined to "thing" without a space, giving "everything" or "anything".
        if (m_TriggerType == 0)
            text = opener + " " + EveryWord(m_Every) + "thing";
        break;
    case 1:
    case 12:
        if (!name.empty())
            text = opener + " " + name;
        break;
    case 2:
        if (m_TriggerType == 0)
            text = opener + " " + EveryWord(m_Every) + " pickup";
        break;
    case 3: text = opener + " accumulated weight of " + level; break;
    case 4: text = opener + " accumulated value of " + level; break;
    case 5: text = opener + " score exceeds " + level; break;
    case 6: text = opener + " time exceeds " + level + " seconds"; break;
    case 7: text = m_If ? "If time expires" : "While time has expired"; break;
    case 8: text = m_If ? "If player's health reaches zero" : "While player's health is zero"; break;
    case 9: text = m_If ? "At the start of the game" : "During the game"; break;
    case 10:
        // The possessive needs the condition to go on from it, as in: If Door's state becomes
        // "open".
        if (!name.empty())
            text = opener + " " + name + "'s state";
        break;
    case 11:
        // Trigger 0 goes on with "is inside" or "is outside", trigger 4 with "says". The second
        // form starts with "If" whatever m_If holds.
        if (m_TriggerType == 0)
            text = opener + " " + EveryWord(m_Every) + " character";
        else if (m_TriggerType == 4)
            text = "If anybody";
        break;
    case 13:
    case 14:
        // A conversation always begins the sentence with "If".
        if (!name.empty())
            text = "If " + name;
        break;
    default: break;
    }
    CutText(text, RULE_PART_TEXT_LIMIT);
    return text;
}

std::string RULE_PANEL::BuildConditionSentence() const
{
    const std::string name = m_ConditionObject ? NameText(m_ConditionNameProperty) : std::string();
    std::string text;
    switch (m_TriggerType)
    {
    case 0:
        // m_Every also picks the cause's word, so the pairs are "everything is outside" and
        // "anything is inside".
        if (!name.empty())
            text = std::string(m_Every ? "is outside" : "is inside") + " " + name;
        break;
    case 1: text = "is clicked"; break;
    case 2:
        // The comparison wording needs a string level; with another kind the condition stays
        // empty.
        if (m_CauseType == 10 && m_CauseObject && m_Level.GetKind() == VTYPE_STRING)
        {
            const char* format = m_If ? (m_Every ? "ceases to be \"%s\"" : "becomes \"%s\"")
                                      : (m_Every ? "isn't \"%s\"" : "is \"%s\"");
            // Kept in a local because the argument list holds only a pointer, which must stay
            // valid until FormatRuleSentence returns.
            const std::string level = m_Level.AsText();
            text = FormatRuleSentence(format, {level.c_str()}, RULE_PART_TEXT_LIMIT);
        }
        break;
    case 4:
        if (!name.empty())
        {
            // The verb depends on the cause, which has already named the speaker or listener; for
            // other causes the bare name is used.
            if (m_CauseType == 11)
                text = "says " + name;
            else if (m_CauseType == 13)
                text = "says " + name + " in conversation";
            else if (m_CauseType == 14)
                text = "hears " + name + " in conversation";
            else
                text = name;
        }
        break;
    case 5: text = "is shot by player"; break;
    default: break;
    }
    CutText(text, RULE_PART_TEXT_LIMIT);
    return text;
}

std::string RULE_PANEL::BuildEffectSentence(const RULE_PANEL_EFFECT* entry) const
{
    if (!entry || !entry->m_Method)
        return {};
    // The sentence comes with the game's data: only its "%s" are filled.
    const VASK_OBJECT* owner = entry->m_Method->GetOwner();
    // The owner's name takes the first "%s" and the two arguments the next ones. An unset argument
    // is passed as an empty string, so the one after it does not move up.
    const char* ownerName = owner ? owner->GetName() : nullptr;
    std::string arguments[2];
    for (int i = 0; i < 2; ++i)
        if (entry->m_Arguments[i])
            arguments[i] = entry->m_Arguments[i]->GetValue().AsText();
    return FormatRuleSentence(entry->m_Method->GetSentence(),
                              {ownerName ? ownerName : "", arguments[0].c_str(), arguments[1].c_str()},
                              RULE_PART_TEXT_LIMIT);
}

// Rebuilds the whole sentence on each call. The returned pointer belongs to m_Sentence and holds
// only until that string changes, for instance by the next call.
const char* RULE_PANEL::BuildRuleSentence()
{
    m_Sentence = BuildCauseSentence() + " " + BuildConditionSentence() + ", ";
    const size_t count = m_Effects.size();
    // Writing i + 2 < count avoids the wrap-around of count - 2 with fewer than two effects. Three
    // effects come out as "A, B and C": the loop adds A, the next two steps add B and C.
    for (size_t i = 0; i + 2 < count; ++i)
        m_Sentence += BuildEffectSentence(m_Effects[i].get()) + ", ";
    if (count >= 2)
        m_Sentence += BuildEffectSentence(m_Effects[count - 2].get()) + " and ";
    if (count >= 1)
        m_Sentence += BuildEffectSentence(m_Effects[count - 1].get());

    const float maximum = m_MaximumDelay.AsFloat();
    const float minimum = m_MinimumDelay.AsFloat();
    // A maximum of 0 means no delay text, whatever the minimum is. Minimum 0 with maximum 5 takes
    // the "up to" form, 2 with 5 the "between" form, and 3 with 3 the plain one.
    if (maximum != 0.0f)
    {
        const std::string maximumText = m_MaximumDelay.AsText();
        const std::string minimumText = m_MinimumDelay.AsText();
        if (minimum == 0.0f)
            m_Sentence += " after up to " + maximumText + " seconds";
        else if (minimum != maximum)
            m_Sentence += " after between " + minimumText + " and " + maximumText + " seconds";
        else
            m_Sentence += " after " + minimumText + " seconds";
    }
    if (m_Sentence.size() > RULE_SENTENCE_LIMIT)
    {
        m_Sentence.resize(RULE_SENTENCE_LIMIT - 2);
        m_Sentence += "...";
    }
    return m_Sentence.c_str();
}

// The number in the file name is one above the trigger type: type 0 uses the "triggertype1"
// pictures. A type outside 0 to 5 gets the select picture.
const char* RULE_PANEL::GetTriggerPictureName() const
{
    switch (m_TriggerType)
    {
    case 0:
        if (!m_ConditionObject)
            return "rule_triggertype1_base.tga";
        // Follows the condition's wording: m_Every set stands for "is outside", hence the exit
        // picture.
        return m_Every ? "rule_triggertype1_exit.tga" : "rule_triggertype1_enter.tga";
    case 1: return "rule_triggertype2_base.tga";
    case 2: return "rule_triggertype3_base.tga";
    case 3: return "rule_triggertype4_base.tga";
    case 4: return "rule_triggertype5_base.tga";
    case 5: return "rule_triggertype6_base.tga";
    default: return "rule_trigger_select.tga";
    }
}

const char* RULE_PANEL::GetActivatorPictureName() const
{
    return m_If ? "rule_activator_select.tga" : "rule_activator_while.tga";
}

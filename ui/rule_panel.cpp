// The rule panel: choosing the parts of a rule, the delays typed into their
// boxes, and the names of the objects it shows.
#include "ui/rule_panel.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <utility>

#include "app/app_frame.h"
#include "characters/player.h"
#include "core/method_table.h"
#include "core/name_property.h"
#include "core/vask_object.h"
#include "game/game.h"
#include "game/game_object.h"
#include "platform/graphics/d3dx_font.h"
#include "platform/graphics/font_face.h"
#include "ui/game_playing_interface.h"
#include "ui/interface_2d.h"
#include "ui/interface_element.h"
#include "ui/interface_font.h"
#include "ui/interface_screen.h"
#include "ui/interface_text_box.h"

namespace
{
// Keeps one rule under construction as plain state and pushes it into the interface. Most setters
// change a field and end in UpdateDisplay, which rebuilds texts, pictures and boxes unless the
// panel is on page 0. Cause, condition and effect owners are held together with an observer on
// their name property, and the destroy callback drops them when that property dies. Choosing a
// trigger or a cause type can discard an object picked earlier, so types are set before objects.
// IsRuleComplete then judges the combination, and entering page 0 empties it all.
constexpr const char* PANEL_FONT_FACE = "Arial Narrow";
constexpr int PANEL_FONT_POINTS = 10;
constexpr uint32_t COUNTER_FORMAT = DT_SINGLELINE;
constexpr D3DCOLOR COUNTER_COLOUR = 0xFF000000;

PROPERTY* FindNameProperty(VASK_OBJECT* object)
{
    // Passing null objects through as null lets the setters treat "no object" and "object without
    // a name" alike.
    return object ? object->GetProperties().Find(NAME_PROPERTY_NAME) : nullptr;
}

bool IsDelayBoxId(int32_t id)
{
    return id == ID_RULE_DELAY_BOX || id == ID_RULE_MINIMUM_DELAY_BOX || id == ID_RULE_MAXIMUM_DELAY_BOX;
}

bool EqualsIgnoringCase(const std::string& a, const char* b)
{
    const size_t length = std::strlen(b);
    // Equal lengths are settled first, so the loop can index both texts by one counter. The casts
    // below matter because tolower is undefined for negative char values.
    if (a.size() != length)
        return false;
    for (size_t i = 0; i < length; ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}
} // namespace

RULE_PANEL::RULE_PANEL(INTERFACE_2D* owner) : INTERFACE_PANEL(2), m_Interface(owner) {}

RULE_PANEL::~RULE_PANEL()
{
    // Nothing may call back into a panel that is gone.
    if (m_CauseNameProperty)
        m_CauseNameProperty->RemoveCallback(this);
    if (m_ConditionNameProperty)
        m_ConditionNameProperty->RemoveCallback(this);
    for (const auto& effect : m_Effects)
        if (effect->m_NameProperty)
            effect->m_NameProperty->RemoveCallback(this);
    // The delay boxes and the counter hold this panel as their callback data, so they must be
    // unhooked before its members go.
    DetachElements();
    if (m_Font)
        m_Font->Release();
}

// ---------------------------------------------------------------------------
// Start and end

int RULE_PANEL::Initialise()
{
    m_Pages.SetPageScreen(1, ID_RULE_BUILD_SCREEN);
    m_PanelScreen = FindElementById(ID_RULE_PANEL_SCREEN);
    // The cast gives null both for a missing element and for one that is not a text box, so the
    // single check below catches either case.
    m_NameBox = dynamic_cast<TEXTBOX_CONTROL*>(FindElementById(ID_RULE_NAME_BOX));
    m_DelayBox = dynamic_cast<TEXTBOX_CONTROL*>(FindElementById(ID_RULE_DELAY_BOX));
    m_DelayRangeScreen = FindElementById(ID_RULE_DELAY_RANGE_SCREEN);
    m_MinimumDelayBox = dynamic_cast<TEXTBOX_CONTROL*>(FindElementById(ID_RULE_MINIMUM_DELAY_BOX));
    m_MaximumDelayBox = dynamic_cast<TEXTBOX_CONTROL*>(FindElementById(ID_RULE_MAXIMUM_DELAY_BOX));
    if (!m_PanelScreen || !m_NameBox || !m_DelayBox || !m_DelayRangeScreen || !m_MinimumDelayBox ||
        !m_MaximumDelayBox)
    {
        APP_FRAME::ReportError("%s", RULE_PANEL_MISSING_ITEMS_MESSAGE);
        APP_FRAME::ReportError("%s", RULE_PANEL_FAILED_MESSAGE);
        Shutdown();
        return 0;
    }
    if (m_Interface)
        for (TEXTBOX_CONTROL* box : {m_NameBox, m_DelayBox, m_MinimumDelayBox, m_MaximumDelayBox})
            box->SetFont(&m_Interface->GetTextFont());

    // A repeated Initialise gives up the font reference of the previous run before taking a new
    // one.
    if (m_Font)
        m_Font->Release();
    m_Font = CreateDeviceFont(PANEL_FONT_FACE, PANEL_FONT_POINTS);
    // The chain stops at the first failure: without a font no part is bound, and a part that fails
    // keeps the later ones from being tried.
    const bool partsReady =
        m_Font &&
        m_CausePart.Initialise(this, FindElementById(ID_RULE_CAUSE_TEXT), FindElementById(ID_RULE_CAUSE_PICTURE)) &&
        m_ConditionPart.Initialise(this, FindElementById(ID_RULE_CONDITION_TEXT),
                                   FindElementById(ID_RULE_CONDITION_PICTURE)) &&
        m_EffectPart.Initialise(this, FindElementById(ID_RULE_EFFECT_TEXT), FindElementById(ID_RULE_EFFECT_PICTURE));
    if (!partsReady)
    {
        APP_FRAME::ReportError("%s", RULE_PANEL_FAILED_MESSAGE);
        Shutdown();
        return 0;
    }
    for (TEXTBOX_CONTROL* box : {m_DelayBox, m_MinimumDelayBox, m_MaximumDelayBox})
    {
        // The handlers are static, so the panel travels as their data pointer and is cast back
        // inside them. DetachElements must undo the same three for each of these boxes.
        box->SetKeyFilter(&RULE_PANEL::FilterDelayKeyHandler, this);
        box->SetChangeHandler(&RULE_PANEL::IgnoreChange, this);
        box->SetLoseFocusHandler(&RULE_PANEL::CommitDelayTextHandler, this);
    }
    m_CounterElement = FindElementById(ID_RULE_EFFECT_COUNTER);
    // The counter is optional, unlike the elements checked above: an interface file without it
    // still gives a working panel.
    if (m_CounterElement)
    {
        m_CounterElement->SetDrawCallbackWithData(&RULE_PANEL::DrawEffectCounter, this, 0);
        m_CounterElement->AddFlags(ELEMENT_MANUALDRAW);
    }
    SetPage(0);
    return 1;
}

void RULE_PANEL::Shutdown()
{
    if (m_Font)
        m_Font->Release();
    // Nulling the pointer makes a second call harmless, and keeps the destructor from releasing a
    // font that is already given back.
    m_Font = nullptr;
}

void RULE_PANEL::DetachElements()
{
    // The interface may have been destroyed first: an element is touched only
    // while the id table still holds it under its id.
    auto alive = [](INTERFACE_ELEMENT* element, int32_t id)
    { return element && LookupElementId(id) == element; };
    // The name box is not listed because Initialise gives it a font but no handlers.
    const std::pair<TEXTBOX_CONTROL*, int32_t> boxes[] = {{m_DelayBox, ID_RULE_DELAY_BOX},
                                                          {m_MinimumDelayBox, ID_RULE_MINIMUM_DELAY_BOX},
                                                          {m_MaximumDelayBox, ID_RULE_MAXIMUM_DELAY_BOX}};
    for (const auto& [box, id] : boxes)
        if (alive(box, id))
        {
            box->SetKeyFilter(nullptr, nullptr);
            box->SetChangeHandler(nullptr, nullptr);
            box->SetLoseFocusHandler(nullptr, nullptr);
        }
    // The draw data is compared as well, so a drawing routine that somebody else has since put on
    // the counter stays in place.
    if (alive(m_CounterElement, ID_RULE_EFFECT_COUNTER) && m_CounterElement->GetDrawData() == this)
    {
        m_CounterElement->SetDrawCallbackWithData(nullptr, nullptr, 0);
        m_CounterElement->RemoveFlags(ELEMENT_MANUALDRAW);
    }
    m_CausePart.Detach();
    m_ConditionPart.Detach();
    m_EffectPart.Detach();
    m_PanelScreen = m_DelayRangeScreen = m_CounterElement = nullptr;
    m_NameBox = m_DelayBox = m_MinimumDelayBox = m_MaximumDelayBox = nullptr;
}

int RULE_PANEL::OnEnterPage(int page)
{
    if (page != 0)
        return 1;
    // A finished rule under a name the game does not use yet is offered. The
    // answer changes nothing here: the panel is emptied either way, and
    // whoever hosts the panel makes the rule.
    if (IsRuleComplete() && m_NameBox)
    {
        // GetText hands over a buffer that is freed with this pointer. A null text is looked up as
        // an empty name.
        const std::unique_ptr<char[]> name = m_NameBox->GetText();
        GAME* game = GetGame();
        if (game && !game->FindObject(name ? name.get() : ""))
            APP_FRAME::ShowMessage("Would you like to add this new rule to your game?\n\"%s\"",
                                   MB_ICONQUESTION | MB_YESNO, BuildRuleSentence());
    }
    Reset();
    return 1;
}

GAME* RULE_PANEL::GetGame() const
{
    return m_Interface ? m_Interface->GetGamePlayingPane().GetGame() : nullptr;
}

// ---------------------------------------------------------------------------
// Choosing the parts

void RULE_PANEL::DropCauseObject()
{
    // The observer is removed while the property pointer is still known. Object and property are
    // set and cleared as a pair, so a held object has a watched name.
    if (m_CauseNameProperty)
        m_CauseNameProperty->RemoveCallback(this);
    m_CauseNameProperty = nullptr;
    m_CauseObject = nullptr;
}

void RULE_PANEL::DropConditionObject()
{
    if (m_ConditionNameProperty)
        m_ConditionNameProperty->RemoveCallback(this);
    m_ConditionNameProperty = nullptr;
    m_ConditionObject = nullptr;
}

// Changing the trigger throws away the condition object and the "every" flag, even when the code
// is the same as before. Call it before SetConditionObject and SetEvery, or their values are lost.
void RULE_PANEL::SetTriggerType(int32_t code)
{
    m_TriggerType = code;
    DropConditionObject();
    m_ConditionPart.Clear();
    m_Every = 0;
    UpdateDisplay();
}

void RULE_PANEL::SetCauseType(int32_t code)
{
    m_CauseType = code;
    GAME* game = GetGame();
    // Codes 5 and 8 take the player and codes 6, 7 and 9 the game itself, so the caller picks
    // nothing. Without a game the cause object becomes null. Any other code drops the object, and
    // a caller that needs one sets it afterwards.
    if (code == 5 || code == 8)
        SetCauseObject(game ? game->GetPlayer() : nullptr);
    else if (code == 6 || code == 7 || code == 9)
        SetCauseObject(game);
    else
    {
        DropCauseObject();
        m_CausePart.Clear();
    }
    m_If = 1;
    UpdateDisplay();
}

void RULE_PANEL::SetCauseObject(GAME_OBJECT* object)
{
    // Setting the same object again must not add a second observer to its name.
    if (object == m_CauseObject)
        return;
    DropCauseObject();
    // Only an object whose name can be watched is held: the panel learns of
    // its end through that name.
    PROPERTY* name = FindNameProperty(object);
    if (object && name)
    {
        m_CauseObject = object;
        m_CauseNameProperty = name;
        name->AddCallback(this);
        m_CausePart.SetPicture(object->GetIconTexture());
    }
    else
        m_CausePart.Clear();
    UpdateDisplay();
}

void RULE_PANEL::SetConditionObject(GAME_OBJECT* object)
{
    // Works as SetCauseObject does: the same object returns early, and one without a name property
    // leaves the condition unset and its part cleared.
    if (object == m_ConditionObject)
        return;
    DropConditionObject();
    PROPERTY* name = FindNameProperty(object);
    if (object && name)
    {
        m_ConditionObject = object;
        m_ConditionNameProperty = name;
        name->AddCallback(this);
        m_ConditionPart.SetPicture(object->GetIconTexture());
    }
    else
        m_ConditionPart.Clear();
    UpdateDisplay();
}

void RULE_PANEL::SetLevel(const TYPED_VALUE& level)
{
    m_Level = level;
    // Only the cause text depends on this change, so it alone is rebuilt, and on page 0 too, where
    // UpdateDisplay would return at once.
    m_CausePart.SetText(BuildCauseSentence().c_str());
}

void RULE_PANEL::SetEvery(int every)
{
    m_Every = every ? 1 : 0;
    UpdateDisplay();
}

void RULE_PANEL::SetIf(int on)
{
    m_If = on ? 1 : 0;
    UpdateDisplay();
}

// The new entry has no method yet, so while it is the current effect the rule counts as incomplete
// until SetEffect binds it. The display is not refreshed here.
void RULE_PANEL::AddEffect() { m_Effects.push_back(std::make_unique<RULE_PANEL_EFFECT>()); }

int RULE_PANEL::SetEffect(int index, OBJECT_METHOD* method, const TYPED_VALUE* first, const TYPED_VALUE* second)
{
    if (index < 0 || index >= int(m_Effects.size()) || !method)
        return 0;
    // The new owner's name is looked up before the old binding is touched, so a refused call
    // leaves the entry as it was.
    PROPERTY* name = FindNameProperty(method->GetOwner());
    if (!name)
        return 0;
    RULE_PANEL_EFFECT& effect = *m_Effects[size_t(index)];
    if (effect.m_NameProperty)
        effect.m_NameProperty->RemoveCallback(this);
    effect.m_Method = method;
    effect.m_NameProperty = name;
    name->AddCallback(this);
    const TYPED_VALUE* values[2] = {first, second};
    // Both slots are rewritten on each call: a null value removes the argument that an earlier
    // binding left there.
    for (int i = 0; i < 2; ++i)
        effect.m_Arguments[i] = values[i] ? std::make_unique<PROPERTY>("", *values[i]) : nullptr;
    UpdateDisplay();
    return 1;
}

int RULE_PANEL::SetCurrentEffect(int index)
{
    if (index < 0 || index >= int(m_Effects.size()))
        return 0;
    m_CurrentEffect = index;
    UpdateDisplay();
    return 1;
}

void RULE_PANEL::SetMinimumDelay(const TYPED_VALUE& delay)
{
    m_MinimumDelay = TYPED_VALUE(delay.AsFloat());
    // Keeps the minimum at or below the maximum by raising the maximum. From 0 and 0, a minimum of
    // 2.5 gives 2.5 and 2.5; lowering it to 1 then leaves the maximum at 2.5.
    if (m_MaximumDelay.IsLessThan(m_MinimumDelay))
        m_MaximumDelay = m_MinimumDelay;
    UpdateDisplay();
}

void RULE_PANEL::SetMaximumDelay(const TYPED_VALUE& delay)
{
    const TYPED_VALUE value(delay.AsFloat());
    // Here the new value gives way instead: with a minimum of 3, a maximum of 1 is stored as 3.
    m_MaximumDelay = value.IsLessThan(m_MinimumDelay) ? TYPED_VALUE(m_MinimumDelay.AsFloat()) : value;
    UpdateDisplay();
}

void RULE_PANEL::ResetDelays()
{
    m_MinimumDelay = TYPED_VALUE(0.0f);
    m_MaximumDelay = TYPED_VALUE(0.0f);
    // Hiding the range screen also returns CommitDelayText to its single delay mode, where one box
    // sets both limits.
    if (m_DelayRangeScreen)
        m_DelayRangeScreen->Show(0);
}

void RULE_PANEL::ClearCause()
{
    m_CauseType = RULE_CAUSE_NONE;
    DropCauseObject();
    m_If = 1;
    m_CausePart.Clear();
    // The level becomes a number, which IsRuleComplete refuses for trigger 2 until a text level is
    // set.
    m_Level = TYPED_VALUE(0);
}

void RULE_PANEL::ClearCondition()
{
    // Going through the setter also drops the watched object, clears the "every" flag and
    // refreshes the display.
    SetTriggerType(RULE_TRIGGER_NONE);
    m_ConditionPart.Clear();
}

void RULE_PANEL::ClearEffects()
{
    // Observers are removed while the entries still hold their property pointers; clearing the
    // list first would lose them.
    for (const auto& effect : m_Effects)
        if (effect->m_NameProperty)
            effect->m_NameProperty->RemoveCallback(this);
    m_Effects.clear();
    m_EffectPart.Clear();
    m_CurrentEffect = 0;
}

void RULE_PANEL::Reset()
{
    m_Every = 0;
    m_If = 1;
    ClearCause();
    ClearCondition();
    ClearEffects();
    ResetDelays();
    // ClearCondition has already refreshed once, but before the effects and delays were emptied,
    // so a last refresh is needed.
    UpdateDisplay();
}

void RULE_PANEL::UpdateDisplay()
{
    // Changes made on page 0 are kept but not shown; they reach the elements with the next refresh
    // on another page.
    if (GetPage() == 0)
        return;
    m_CausePart.SetText(BuildCauseSentence().c_str());
    m_ConditionPart.SetText(BuildConditionSentence().c_str());
    RULE_PANEL_EFFECT* effect = GetCurrentEffect();
    m_EffectPart.SetText(BuildEffectSentence(effect).c_str());

    // An effect without a method, or with an owner that is not a game object, has no picture.
    auto* owner = effect && effect->m_Method ? dynamic_cast<GAME_OBJECT*>(effect->m_Method->GetOwner()) : nullptr;
    m_EffectPart.SetPicture(owner ? owner->GetIconTexture() : nullptr);

    if (m_Interface)
        m_Interface->SetScreenImageFromFile(dynamic_cast<SCREEN*>(m_ConditionPart.GetTextElement()),
                                            GetTriggerPictureName(), true);

    // The cause part stays hidden until the choices before it suffice: trigger 0 needs its
    // condition object, trigger 2 a cause object, and trigger 4 one of three cause types.
    // RULE_TRIGGER_NONE falls to the default and hides it.
    bool ready = false;
    switch (m_TriggerType)
    {
    case 0: ready = m_ConditionObject != nullptr; break;
    case 2: ready = m_CauseObject != nullptr; break;
    case 4: ready = m_CauseType == 11 || m_CauseType == 13 || m_CauseType == 14; break;
    case 1:
    case 3:
    case 5: ready = true; break;
    default: break;
    }
    if (ready && m_Interface)
        m_Interface->SetScreenImageFromFile(dynamic_cast<SCREEN*>(m_CausePart.GetTextElement()),
                                            GetActivatorPictureName(), true);
    m_CausePart.Show(ready ? 1 : 0);

    const std::string minimum = m_MinimumDelay.AsText();
    const std::string maximum = m_MaximumDelay.AsText();
    // The single delay box and the minimum box both show the minimum, so they agree whichever one
    // is in view.
    if (m_DelayBox)
        m_DelayBox->SetText(minimum.c_str());
    if (m_MinimumDelayBox)
        m_MinimumDelayBox->SetText(minimum.c_str());
    if (m_MaximumDelayBox)
        m_MaximumDelayBox->SetText(maximum.c_str());

    if (INTERFACE_ELEMENT* effectText = m_EffectPart.GetTextElement())
    {
        const int count = int(m_Effects.size());
        // With three effects, index 0 offers only the next button, index 1 both, and index 2 only
        // the previous one.
        effectText->ShowElementById(ID_RULE_NEXT_EFFECT, m_CurrentEffect + 1 < count ? 1 : 0);
        effectText->ShowElementById(ID_RULE_PREVIOUS_EFFECT, m_CurrentEffect > 0 ? 1 : 0);
    }
}

// ---------------------------------------------------------------------------
// Queries

RULE_PANEL_EFFECT* RULE_PANEL::GetCurrentEffect() const
{
    // An empty list keeps index 0, so this check is what turns "no effects" into null.
    if (m_CurrentEffect < 0 || m_CurrentEffect >= int(m_Effects.size()))
        return nullptr;
    return m_Effects[size_t(m_CurrentEffect)].get();
}

bool RULE_PANEL::IsEmpty() const
{
    // The "if" flag, the level and the delays are not looked at, so a panel with only a delay
    // typed in still counts as empty.
    return m_Every == 0 && m_CauseType == RULE_CAUSE_NONE && m_TriggerType == RULE_TRIGGER_NONE && !m_CauseObject &&
           !m_ConditionObject && !m_CauseNameProperty && !m_ConditionNameProperty && m_Effects.empty();
}

bool RULE_PANEL::IsRuleComplete() const
{
    const RULE_PANEL_EFFECT* effect = GetCurrentEffect();
    // Only the current effect is examined; the other entries in the list do not affect the answer.
    if (!effect || !effect->m_Method || !effect->m_NameProperty)
        return false;
    switch (m_TriggerType)
    {
    case 0:
        if (!m_ConditionObject)
            return false;
        // Trigger 0 needs its condition object for all these causes; types 1 and 12 need a cause
        // object as well.
        switch (m_CauseType)
        {
        case 0:
        case 2:
        case 3:
        case 4:
        case 11: return true;
        case 1:
        case 12: return m_CauseObject != nullptr;
        default: return false;
        }
    case 1:
    case 5: return m_CauseObject != nullptr;
    case 2:
    {
        if (!m_CauseObject || m_Level.GetKind() != VTYPE_STRING)
            return false;
        const std::string level = m_Level.AsText();
        // These two words are accepted in any letter case for any cause object. Another level must
        // equal one of the choices of the object's "State" property, and an object without that
        // property gives false.
        if (EqualsIgnoringCase(level, "Active") || EqualsIgnoringCase(level, "Inactive"))
            return true;
        const PROPERTY* state = m_CauseObject->GetProperties().Find("State");
        for (int i = 0; state && i < state->GetChoiceCount(); ++i)
            if (const TYPED_VALUE* choice = state->GetChoice(i); choice && choice->Equals(m_Level))
                return true;
        return false;
    }
    // The same five codes for which SetCauseType picks the player or the game by itself.
    case 3: return m_CauseType >= 5 && m_CauseType <= 9;
    case 4:
    {
        // Trigger 4 needs a media object of media type 2 as its condition. Cause 11 is then enough
        // alone, while 13 and 14 also need a character or the player as cause object.
        if (!m_ConditionObject || m_ConditionObject->GetKind() != KIND_MEDIA || m_ConditionObject->GetMediaType() != 2)
            return false;
        if (m_CauseType == 11)
            return true;
        if (m_CauseType != 13 && m_CauseType != 14)
            return false;
        return m_CauseObject &&
               (m_CauseObject->GetKind() == KIND_CHARACTER || m_CauseObject->GetKind() == KIND_PLAYER);
    }
    default: return false;
    }
}

// ---------------------------------------------------------------------------
// Delay editing

TEXTBOX_CONTROL* RULE_PANEL::GetDelayBox(int32_t elementId) const
{
    switch (elementId)
    {
    case ID_RULE_DELAY_BOX: return m_DelayBox;
    case ID_RULE_MINIMUM_DELAY_BOX: return m_MinimumDelayBox;
    case ID_RULE_MAXIMUM_DELAY_BOX: return m_MaximumDelayBox;
    default: return nullptr;
    }
}

uint8_t RULE_PANEL::FilterDelayKey(int32_t elementId, uint32_t keyWord) const
{
    TEXTBOX_CONTROL* box = GetDelayBox(elementId);
    if (!IsDelayBoxId(elementId) || !box)
        return 1;
    // Only the low byte of the key word is compared. With "1.5" in the box, a further digit passes
    // and a second point is refused.
    const uint32_t character = keyWord & 0xFF;
    if (character == 13 || (character >= '0' && character <= '9'))
        return 1;
    if (character == '.')
    {
        std::unique_ptr<char[]> text = box->GetText();
        return text && std::strchr(text.get(), '.') ? 0 : 1;
    }
    return 0;
}

void RULE_PANEL::CommitDelayText(int32_t elementId)
{
    TEXTBOX_CONTROL* box = GetDelayBox(elementId);
    if (!box)
        return;
    std::unique_ptr<char[]> text = box->GetText();
    const TYPED_VALUE typed(text ? text.get() : "");
    if (elementId == ID_RULE_MAXIMUM_DELAY_BOX)
        SetMaximumDelay(typed);
    else
    {
        // The minimum must go first. Changing a single delay from 5 to 2 sets the minimum to 2,
        // and then the maximum can follow to 2. In the other order the maximum would be held at 5
        // by the old minimum, leaving 2 to 5.
        SetMinimumDelay(typed);
        if (!m_DelayRangeScreen || !m_DelayRangeScreen->IsVisible())
            SetMaximumDelay(typed);
    }
    box->GetLayout().ClearSelection();
}

uint8_t RULE_PANEL::FilterDelayKeyHandler(int32_t elementId, uint32_t keyWord, void* data)
{
    // Without a panel behind it the handler lets the key through.
    return data ? static_cast<RULE_PANEL*>(data)->FilterDelayKey(elementId, keyWord) : 1;
}

void RULE_PANEL::CommitDelayTextHandler(int32_t elementId, void* data)
{
    if (data)
        static_cast<RULE_PANEL*>(data)->CommitDelayText(elementId);
}

// Typing alone changes no delay; the text is read when the box loses the focus.
void RULE_PANEL::IgnoreChange(int32_t, void*) {}

// ---------------------------------------------------------------------------
// Names

int RULE_PANEL::OnPropertyChangeCallback(PROPERTY* property)
{
    if (!property)
        return 0;
    // The three checks are independent because one object can be cause, condition and effect owner
    // at once. Effects other than the current one are not on show and need no new text.
    if (property == m_CauseNameProperty)
        m_CausePart.SetText(BuildCauseSentence().c_str());
    if (property == m_ConditionNameProperty)
        m_ConditionPart.SetText(BuildConditionSentence().c_str());
    if (const RULE_PANEL_EFFECT* effect = GetCurrentEffect(); effect && property == effect->m_NameProperty)
        m_EffectPart.SetText(BuildEffectSentence(effect).c_str());
    return 1;
}

int RULE_PANEL::OnPropertyDestroyCallback(PROPERTY* property)
{
    if (!property)
        return 0;
    // The dying property is not asked to forget the panel: it is telling its
    // observers for the last time. Its owner's methods are already gone, so
    // an effect naming it is only compared, never read.
    if (property == m_CauseNameProperty)
    {
        // The fields are cleared by hand because DropCauseObject would call RemoveCallback on the
        // dying property.
        m_CauseNameProperty = nullptr;
        m_CauseObject = nullptr;
        m_CausePart.Clear();
        m_CauseType = RULE_CAUSE_NONE;
    }
    if (property == m_ConditionNameProperty)
    {
        m_ConditionNameProperty = nullptr;
        m_ConditionObject = nullptr;
        m_ConditionPart.Clear();
        m_TriggerType = RULE_TRIGGER_NONE;
    }
    // Several effects may share one owner and so one name. Walking backwards keeps the indices
    // still to be visited valid after an erase.
    for (size_t i = m_Effects.size(); i-- > 0;)
        if (m_Effects[i]->m_NameProperty == property)
        {
            m_Effects[i]->m_NameProperty = nullptr;
            m_Effects.erase(m_Effects.begin() + std::ptrdiff_t(i));
        }
    // If index 2 was current among three effects and one is erased, the index becomes 1, the new
    // last entry.
    if (m_CurrentEffect >= int(m_Effects.size()))
        m_CurrentEffect = m_Effects.empty() ? 0 : int(m_Effects.size()) - 1;
    // With no effect in the list the panel goes to page 0, even if it had none before this call.
    if (m_Effects.empty())
        SetPage(0);
    else
        UpdateDisplay();
    return 1;
}

// ---------------------------------------------------------------------------
// Drawing

int32_t RULE_PANEL::DrawEffectCounter(INTERFACE_ELEMENT* element, void*, int, int, int, void* data, int32_t)
{
    auto* panel = static_cast<RULE_PANEL*>(data);
    // The counter appears only from two effects on; a single effect has nothing to step through.
    if (!panel || !element || panel->m_Effects.size() < 2 || !panel->m_Font || !panel->m_Interface)
        return 1;
    char text[32];
    // The index counts from 0 and the text from 1, so index 0 of three reads "1 / 3". Two full
    // 32-bit integers and the separator fit in the buffer.
    std::snprintf(text, sizeof text, "%d / %d", panel->m_CurrentEffect + 1, int(panel->m_Effects.size()));
    panel->m_Interface->GetGamePlayingPane().DrawScaledText(panel->m_Font, text, element->GetScreenRect(),
                                                            COUNTER_FORMAT, COUNTER_COLOUR, false, 0);
    return 1;
}

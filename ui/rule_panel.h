#pragma once
// The rule panel: a rule put together from a cause, a condition on a
// trigger, one or more effects and a delay, shown as one English sentence
// with pictures. Page 1 (screen 120) is where the rule is built; entering
// page 0 empties the panel. The panel watches the "Name" properties of the
// objects it names and lets go of an object as soon as its name dies.

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "core/property.h"
#include "core/typed_value.h"
#include "ui/interface_panel.h"

class GAME;
class GAME_OBJECT;
class ID3DXFont;
class INTERFACE_2D;
class INTERFACE_ELEMENT;
class OBJECT_METHOD;
class TEXTBOX_CONTROL;
class TEXTURE;
class RULE_PANEL;

// Element ids of the rule panel in the interface file.
enum RULE_PANEL_ELEMENT_ID : int32_t
{
    ID_RULE_PANEL_SCREEN = 23,
    ID_RULE_CAUSE_TEXT = 114,
    ID_RULE_CAUSE_PICTURE = 115,
    ID_RULE_CONDITION_TEXT = 116,
    ID_RULE_CONDITION_PICTURE = 117,
    ID_RULE_EFFECT_TEXT = 118,
    ID_RULE_EFFECT_PICTURE = 119,
    ID_RULE_BUILD_SCREEN = 120,
    ID_RULE_NAME_BOX = 122,
    ID_RULE_DELAY_RANGE_SCREEN = 179,
    ID_RULE_MINIMUM_DELAY_BOX = 181,
    ID_RULE_MAXIMUM_DELAY_BOX = 182,
    ID_RULE_DELAY_BOX = 184,
    ID_RULE_NEXT_EFFECT = 211,
    ID_RULE_PREVIOUS_EFFECT = 212,
    ID_RULE_EFFECT_COUNTER = 213,
};

// The panel's own trigger and cause numbering.
constexpr int32_t RULE_TRIGGER_NONE = 7;
constexpr int32_t RULE_CAUSE_NONE = 16;
// Longest text of a sentence part, and of the whole sentence.
constexpr size_t RULE_PART_TEXT_LIMIT = 259;
constexpr size_t RULE_SENTENCE_LIMIT = 4094;

inline constexpr const char* RULE_PANEL_MISSING_ITEMS_MESSAGE =
    "RULE_PANEL::Initialise() - missing interface items.\nIt is most likely that your interface files are out of date.";
inline constexpr const char* RULE_PANEL_FAILED_MESSAGE = "Failed to initialise rule panel";

// Fills a sentence that came with game data: each "%s" takes the next
// argument (empty when there are no more) and "%%" gives "%"; any other '%'
// is written as it stands, so no conversion ever reads an argument it was
// not given. The result is cut to `limit` characters.
std::string FormatRuleSentence(const char* format, std::initializer_list<const char*> arguments, size_t limit);

// One of the three parts of the sentence: a text element drawn with the
// part's text and a picture element.
class RULE_SENTENCE_PART
{
public:
    RULE_SENTENCE_PART() = default;
    RULE_SENTENCE_PART(const RULE_SENTENCE_PART&) = delete;
    RULE_SENTENCE_PART& operator=(const RULE_SENTENCE_PART&) = delete;

    // Binds the part to its elements; the text element draws the part. 0
    // when either element is missing.
    int Initialise(RULE_PANEL* panel, INTERFACE_ELEMENT* textElement, INTERFACE_ELEMENT* pictureElement);
    // Forgets the elements (their drawing routine is taken back when the
    // element is still the one with its id).
    void Detach();

    // Copied, cut to RULE_PART_TEXT_LIMIT, and made the text element's tooltip.
    void SetText(const char* text);
    // Drawn by the picture element over its rectangle; null: none.
    void SetPicture(TEXTURE* texture);
    void Clear();
    void Show(int show);

    const char* GetText() const { return m_Text; }
    INTERFACE_ELEMENT* GetTextElement() const { return m_TextElement; }
    INTERFACE_ELEMENT* GetPictureElement() const { return m_PictureElement; }
    TEXTURE* GetPicture() const;

    // The text element's drawing routine: the element, then the text at the
    // bottom of its rectangle.
    static int32_t Draw(INTERFACE_ELEMENT* element, void* context, int x, int y, int force, void* data,
                        int32_t value);

private:
    RULE_PANEL* m_Panel = nullptr;
    INTERFACE_ELEMENT* m_TextElement = nullptr;
    INTERFACE_ELEMENT* m_PictureElement = nullptr;
    int32_t m_TextElementId = 0;
    char m_Text[RULE_PART_TEXT_LIMIT + 1] = {};
};

// An effect of the rule: a rule method, its owner's watched "Name" and up to
// two argument values owned by the entry.
struct RULE_PANEL_EFFECT
{
    OBJECT_METHOD* m_Method = nullptr;
    PROPERTY* m_NameProperty = nullptr;
    std::unique_ptr<PROPERTY> m_Arguments[2];
};

class RULE_PANEL : public INTERFACE_PANEL, public PROPERTY_CALLBACK
{
public:
    explicit RULE_PANEL(INTERFACE_2D* owner);
    ~RULE_PANEL() override;

    // ---- INTERFACE_PANEL ----
    int Initialise() override;
    void Shutdown() override;
    int HandleEvent(const INTERFACE_EVENT& event) override
    {
        (void)event;
        return 0;
    }
    int OnEnterPage(int page) override;
    int GetStartPage() override { return 0; }

    // ---- PROPERTY_CALLBACK ----
    int OnPropertyChangeCallback(PROPERTY* property) override;
    int OnPropertyDestroyCallback(PROPERTY* property) override;

    // ---- choosing the parts ----
    void SetTriggerType(int32_t code);
    void SetCauseType(int32_t code);
    void SetCauseObject(GAME_OBJECT* object);
    void SetConditionObject(GAME_OBJECT* object);
    void SetLevel(const TYPED_VALUE& level);
    void SetMinimumDelay(const TYPED_VALUE& delay);
    void SetMaximumDelay(const TYPED_VALUE& delay);
    void SetEvery(int every);
    void SetIf(int on);
    void AddEffect();
    // Binds the effect at the index to a rule method (its owner's "Name"
    // watched) with copies of up to two argument values (null: none). 0 for
    // an index outside the list, a null method, or an owner without a "Name"
    // property (an effect that cannot be watched could outlive its method).
    int SetEffect(int index, OBJECT_METHOD* method, const TYPED_VALUE* first = nullptr,
                  const TYPED_VALUE* second = nullptr);
    // 0 for an index outside the list.
    int SetCurrentEffect(int index);
    void ResetDelays();
    void ClearCause();
    void ClearCondition();
    void ClearEffects();
    void Reset();
    void UpdateDisplay();

    // ---- queries ----
    bool IsRuleComplete() const;
    bool IsEmpty() const;
    RULE_PANEL_EFFECT* GetCurrentEffect() const;
    int GetEffectCount() const { return int(m_Effects.size()); }
    int GetCurrentEffectIndex() const { return m_CurrentEffect; }
    // The whole sentence, valid until the next call.
    const char* BuildRuleSentence();
    std::string BuildCauseSentence() const;
    std::string BuildConditionSentence() const;
    std::string BuildEffectSentence(const RULE_PANEL_EFFECT* entry) const;
    // The picture names of the condition's trigger and of the cause's activator.
    const char* GetTriggerPictureName() const;
    const char* GetActivatorPictureName() const;

    int32_t GetCauseType() const { return m_CauseType; }
    int32_t GetTriggerType() const { return m_TriggerType; }
    int GetEvery() const { return m_Every; }
    int GetIf() const { return m_If; }
    GAME_OBJECT* GetCauseObject() const { return m_CauseObject; }
    GAME_OBJECT* GetConditionObject() const { return m_ConditionObject; }
    const TYPED_VALUE& GetLevel() const { return m_Level; }
    const TYPED_VALUE& GetMinimumDelay() const { return m_MinimumDelay; }
    const TYPED_VALUE& GetMaximumDelay() const { return m_MaximumDelay; }
    const RULE_SENTENCE_PART& GetCausePart() const { return m_CausePart; }
    const RULE_SENTENCE_PART& GetConditionPart() const { return m_ConditionPart; }
    const RULE_SENTENCE_PART& GetEffectPart() const { return m_EffectPart; }
    ID3DXFont* GetFont() const { return m_Font; }
    INTERFACE_2D* GetInterface() const { return m_Interface; }

    // ---- delay editing ----
    // For the three delay boxes: digits, Enter and one '.' only; any other
    // element (or a missing box) accepts every key.
    uint8_t FilterDelayKey(int32_t elementId, uint32_t keyWord) const;
    // A delay box lost the focus: its text becomes the delay it edits.
    void CommitDelayText(int32_t elementId);

    // The effect counter's drawing routine (element 213).
    static int32_t DrawEffectCounter(INTERFACE_ELEMENT* element, void* context, int x, int y, int force, void* data,
                                     int32_t value);

private:
    // The current game (through the game page); null without one.
    GAME* GetGame() const;
    TEXTBOX_CONTROL* GetDelayBox(int32_t elementId) const;
    // Stops watching and forgets the object of a part.
    void DropCauseObject();
    void DropConditionObject();
    // Takes the drawing routines and handlers back from the elements.
    void DetachElements();

    static uint8_t FilterDelayKeyHandler(int32_t elementId, uint32_t keyWord, void* data);
    static void CommitDelayTextHandler(int32_t elementId, void* data);
    static void IgnoreChange(int32_t elementId, void* data);

    INTERFACE_2D* m_Interface = nullptr; // not owned
    INTERFACE_ELEMENT* m_PanelScreen = nullptr;
    TEXTBOX_CONTROL* m_NameBox = nullptr;
    TEXTBOX_CONTROL* m_DelayBox = nullptr;
    INTERFACE_ELEMENT* m_DelayRangeScreen = nullptr;
    TEXTBOX_CONTROL* m_MinimumDelayBox = nullptr;
    TEXTBOX_CONTROL* m_MaximumDelayBox = nullptr;
    INTERFACE_ELEMENT* m_CounterElement = nullptr;
    RULE_SENTENCE_PART m_CausePart;
    RULE_SENTENCE_PART m_ConditionPart;
    RULE_SENTENCE_PART m_EffectPart;
    int m_Every = 0;
    int m_If = 1;
    int32_t m_CauseType = RULE_CAUSE_NONE;
    GAME_OBJECT* m_CauseObject = nullptr;       // not owned; let go when its name dies
    PROPERTY* m_CauseNameProperty = nullptr;
    TYPED_VALUE m_Level{""};
    int32_t m_TriggerType = RULE_TRIGGER_NONE;
    GAME_OBJECT* m_ConditionObject = nullptr;   // not owned; let go when its name dies
    PROPERTY* m_ConditionNameProperty = nullptr;
    std::vector<std::unique_ptr<RULE_PANEL_EFFECT>> m_Effects;
    int m_CurrentEffect = 0;
    TYPED_VALUE m_MinimumDelay{0.0f};
    TYPED_VALUE m_MaximumDelay{0.0f};
    ID3DXFont* m_Font = nullptr; // one reference, released by Shutdown
    std::string m_Sentence;      // the last BuildRuleSentence
};

// The rich text reader: a single pass over the text with a stack of group
// states, font and colour tables, and the picture being read.
#include "hypertext/rtf_reader.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <map>
#include <new>
#include <string_view>
#include <tuple>
#include <unordered_map>

#include "core/memory_stream.h"
#include "core/string_utils.h"
#include "hypertext/hypertext_view.h"
#include "hypertext/rtf_text.h"
#include "image/surface.h"
#include "platform/gdi/metafile.h"

namespace
{
// Destinations: where the text of a group goes.
enum RTF_DESTINATION : int32_t
{
    // Text is kept for the body, a font entry, the colour table and a picture; in the other
    // destinations TextCharacter drops it.
    RTF_OUTSIDE = 0,
    RTF_BODY = 1,
    RTF_FONT_TABLE = 2,
    RTF_FONT_ENTRY = 3,
    RTF_COLOUR_TABLE = 4,
    RTF_PICTURE = 5,
    RTF_SKIPPED = 6,
};

// Fonts and colours one text may define; later entries are ignored.
constexpr size_t MAX_FONTS = 4096;
constexpr size_t MAX_COLOURS = 4096;
// Points; larger sizes would make glyphs of unbounded size.
constexpr int32_t MAX_FONT_SIZE = 1638;
// In points; a group starts with it, and a size word of zero or less returns to it.
constexpr int32_t DEFAULT_FONT_SIZE = 10;
// Formatted copies of fonts and measured fonts kept for reuse.
constexpr size_t MAX_CACHED_FONTS = 4096;
// Widths of short words kept per font: words repeat, and measuring makes a
// GDI font each time.
constexpr size_t MAX_CACHED_WIDTHS = 65536;
// Longer words are measured anew each time and not stored.
constexpr size_t MAX_CACHED_WORD = 32;


bool IsLower(char c)
{
    return c >= 'a' && c <= 'z';
}

bool IsLetterOrDigit(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// The C library's reading of a leading decimal number, held within 32 bits
// rather than overflowing.
int32_t ReadControlNumber(std::string_view digits)
{
    // Examples: "-12" gives -12, an empty text 0, and "12-3" stops at the second sign and gives
    // 12. The running value is held at one above INT32_MAX, so "-2147483648" still comes out
    // exactly while "99999999999" ends as INT32_MAX.
    size_t at = 0;
    const bool negative = at < digits.size() && digits[at] == '-';
    if (negative)
        ++at;
    int64_t value = 0;
    for (; at < digits.size() && digits[at] >= '0' && digits[at] <= '9'; ++at)
        value = std::min<int64_t>(value * 10 + (digits[at] - '0'), int64_t{INT32_MAX} + 1);
    if (negative)
        value = -value;
    return static_cast<int32_t>(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX));
}

// What a brace saves and restores. It holds the number of the font rather than the font itself, so
// CloseGroup has to look the font up again.
struct RTF_GROUP_STATE
{
    int32_t destination = RTF_OUTSIDE;
    uint8_t bold = 0;
    uint8_t italic = 0;
    uint8_t underline = 0;
    int32_t fontNumber = 0;
    int32_t size = DEFAULT_FONT_SIZE;
    COLORREF colour = 0;
};

// Reads one text once: Read walks it and hands braces, escapes, control words and plain characters
// to the methods below. Control words change m_State, and the destination in it decides where
// characters go. Body text grows the open run in m_Result, and anything else added to the result
// must close that run first, because a run gets its width when it is closed.
class RTF_READER
{
public:
    RTF_READER(HYPERTEXT_VIEW& view, const char* text)
        : m_View(view), m_Text(text), m_Length(std::strlen(text)), m_PicturesAllowed(view.ArePicturesAllowed())
    {
    }

    std::unique_ptr<HYPERTEXT_ELEMENT_LIST> Read();

private:
    // Past the end it gives a zero character, so looking ahead needs no length test.
    char At(size_t index) const { return index < m_Length ? m_Text[index] : '\0'; }

    void OpenGroup();
    void CloseGroup();
    void ReadHexEscape();
    void ReadControlWord();
    void ApplyControlWord(std::string_view word, int32_t number, bool given);
    void ReadPictureWord(std::string_view word, int32_t number);
    void TextCharacter(uint8_t character, bool literal);
    void BodyCharacter(uint8_t character, bool literal);
    void EndFontName();
    void ReadPictureText();
    void DecodePicture();

    HYPERTEXT_FONT* FindFont(int32_t number) const;
    void SetCurrentFont(HYPERTEXT_FONT* font);
    void UpdateCurrentFont();
    void CloseRun();
    void AppendBreak(int32_t kind);
    void AppendAlignment(int32_t value);
    COLORREF GetColour(int32_t index) const;

    // Measurements of one font, with blank as the width of a space. The reference keeps the font
    // alive while its address serves as a key.
    struct FONT_METRICS
    {
        HYPERTEXT_REF<HYPERTEXT_FONT> font;
        int32_t ascent = 0;
        int32_t descent = 0;
        int32_t blank = 0;
    };
    const FONT_METRICS& MetricsOf(HYPERTEXT_FONT* font);

    // A table font with the group's attributes: every run and break of the
    // same format shares one copy, measured once.
    using VARIANT_KEY = std::tuple<HYPERTEXT_FONT*, uint8_t, uint8_t, uint8_t, int32_t, COLORREF>;
    std::map<VARIANT_KEY, HYPERTEXT_REF<HYPERTEXT_FONT>> m_Variants;
    std::unordered_map<HYPERTEXT_FONT*, FONT_METRICS> m_MetricsByFont;
    // The last answer of MetricsOf: every word and blank asks, mostly for the
    // same font. Map nodes stay put until the map is emptied, which resets it.
    const FONT_METRICS* m_LastMetrics = nullptr;
    // Keyed by the font's address then the word; the fonts are held by
    // m_MetricsByFont, and the widths go whenever that is emptied.
    std::unordered_map<std::string, int32_t> m_Widths;
    int32_t MeasureWord(const std::string& word, HYPERTEXT_FONT* font);

    HYPERTEXT_VIEW& m_View;
    // Not owned: the text must outlive the reader, and control words are views into it.
    const char* m_Text;
    size_t m_Length;
    size_t m_At = 0;
    bool m_PicturesAllowed;

    std::unique_ptr<HYPERTEXT_ELEMENT_LIST> m_Result;
    RTF_GROUP_STATE m_State;
    std::vector<RTF_GROUP_STATE> m_Stack;
    // Groups opened past the depth limit, closed again without a pop.
    size_t m_ExcessDepth = 0;
    // True from an opening brace until a control word or hex escape has been read. The words that
    // open a picture or a skipped group count only in that place.
    bool m_FirstWord = true;

    HYPERTEXT_FONT_TABLE m_FontTable;
    std::unordered_map<int32_t, HYPERTEXT_FONT*> m_FontByNumber; // the first entry of each number
    HYPERTEXT_FONT* m_FontEntry = nullptr;                        // the last entry made
    std::string m_FontName;                                       // the entry's name so far
    HYPERTEXT_REF<HYPERTEXT_FONT> m_DefaultFont;
    std::vector<COLORREF> m_Colours;
    // Built up by the red, green and blue words, red in the lowest byte, until a semicolon stores
    // it. Red 255, green 128 and blue 0 make 0x0080FF. Just the low eight bits of each number
    // count, so 256 acts as 0.
    COLORREF m_PendingColour = 0;

    HYPERTEXT_REF<HYPERTEXT_FONT> m_Font;
    HYPERTEXT_FONT* m_FontBase = nullptr; // the table font m_Font was made from
    // The open run, or null. It points to the last element of m_Result and stays valid as the list
    // grows, since the list holds pointers to its elements.
    HYPERTEXT_TEXT_RUN* m_Run = nullptr;
    // Set when a picture is left out, so that the blank following it is left out too.
    bool m_SkipNextSpace = false;
    // The number of characters of six-bit picture text to take; 0 means none was announced.
    int32_t m_SixBitLength = 0;
    RTF_PICTURE_STATE m_Picture;
};

std::unique_ptr<HYPERTEXT_ELEMENT_LIST> RTF_READER::Read()
{
    m_Result = std::make_unique<HYPERTEXT_ELEMENT_LIST>();
    // A text without a font table still shows, in the view's own face.
    HYPERTEXT_FONT* insertion = m_View.GetInsertionFont();
    // A copy of its own, made before reading starts, so the view's insertion font is not shared
    // with the elements made here.
    m_DefaultFont.Adopt(insertion ? new HYPERTEXT_FONT(*insertion) : new HYPERTEXT_FONT);

    // Measuring every run opens the page's context once for the whole text.
    struct HELD_CONTEXT
    {
        HYPERTEXT_VIEW& view;
        bool acquired;
        ~HELD_CONTEXT()
        {
            if (acquired)
                view.ReleaseDC();
        }
    };
    HDC* slot = m_View.GetDCSlot();
    // Acquired here only if the slot was empty, so a context someone else opened is not released.
    // The destructor also runs when an allocation fails halfway and the exception leaves Read.
    const HELD_CONTEXT held{m_View, slot && !*slot && m_View.AcquireDC()};

    while (m_At < m_Length)
    {
        // A font number missing from the table leaves no current font; font 0 then steps in. If
        // the table lacks that one too, body characters are dropped until a known font is chosen.
        if (!m_Font)
            SetCurrentFont(FindFont(0));
        const char character = m_Text[m_At];
        switch (character)
        {
        case '{':
            ++m_At;
            OpenGroup();
            break;
        case '}':
            ++m_At;
            CloseGroup();
            break;
        // Line ends and tabs in the source merely lay it out; paragraphs come from control words.
        case '\t':
        case '\n':
        case '\r':
            ++m_At;
            break;
        case '\\':
        {
            const char next = At(m_At + 1);
            // Six-bit text has no lower case letters, so a backslash followed by one is a control
            // word and otherwise it is picture data.
            if (m_State.destination == RTF_PICTURE && m_Picture.m_Kind == RTF_PICTURE_BM && m_SixBitLength > 0 &&
                next != '\0' && !IsLower(next))
            {
                // Six-bit picture text may begin with a backslash: it is data,
                // not an escape.
                ReadPictureText();
            }
            else if (next == '\\' || next == '{' || next == '}')
            {
                m_At += 1;
                // Passed as literal, as it was escaped.
                TextCharacter(static_cast<uint8_t>(next), true);
                m_At += 1;
            }
            else if (next == '\'')
                ReadHexEscape();
            else
                ReadControlWord();
            break;
        }
        default:
            // ReadPictureText moves m_At by at least one character itself, so the loop goes on
            // without a step here.
            if (m_State.destination == RTF_PICTURE)
                ReadPictureText();
            else
            {
                TextCharacter(static_cast<uint8_t>(character), false);
                ++m_At;
            }
            break;
        }
    }

    // Runs are made with their first character, so the open one is never empty.
    CloseRun();
    m_Picture.Reset();
    return std::move(m_Result);
}

void RTF_READER::OpenGroup()
{
    // Past the limit the state is not saved, only counted: changes made in such a group stay in
    // force after it closes, but the braces still pair up.
    if (m_Stack.size() < RTF_MAX_GROUP_DEPTH)
        m_Stack.push_back(m_State);
    else
        ++m_ExcessDepth;
    m_FirstWord = true;
    // A group nested in a font entry ends the name collected so far, so text inside it cannot be
    // added to the face name.
    if (m_State.destination == RTF_FONT_ENTRY)
        EndFontName();
}

void RTF_READER::CloseGroup()
{
    if (m_State.destination == RTF_FONT_ENTRY)
        EndFontName();
    if (m_ExcessDepth > 0)
    {
        --m_ExcessDepth;
        return;
    }
    // A closing brace without a partner ends the document: text after it is dropped unless a later
    // control word sets a new destination.
    if (m_Stack.empty())
    {
        m_State.destination = RTF_OUTSIDE;
        return;
    }
    m_State = m_Stack.back();
    m_Stack.pop_back();
    // The font comes back in its plain table form; UpdateCurrentFont applies the restored
    // attributes before the next character.
    SetCurrentFont(FindFont(m_State.fontNumber));
}

void RTF_READER::ReadHexEscape()
{
    // The backslash, the apostrophe and two characters, taken either way.
    const char high = At(m_At + 2);
    const char low = high ? At(m_At + 3) : '\0';
    m_FirstWord = false;
    // The text ends inside the escape, so nothing more can be read and the loop is brought to its
    // end.
    if (!high || !low)
    {
        m_At = m_Length;
        return;
    }
    m_At += 4;
    // For e9 the digits are 14 and 9, giving byte 233. With a digit that is not hexadecimal the
    // four characters are passed over without output.
    const int a = HexDigit(high);
    const int b = HexDigit(low);
    // A zero byte would end the text wherever it is copied.
    if (a >= 0 && b >= 0 && (a | b) != 0)
        TextCharacter(static_cast<uint8_t>(a << 4 | b), true);
}

void RTF_READER::ReadControlWord()
{
    // Splits a control word into name and number. For "\fs24 Hi" the word is "fs", the digits are
    // "24", the one blank after them is taken as the delimiter, and reading goes on at "H". A
    // second blank would be text. A backslash before an unexpected character gives an empty word,
    // so just the backslash is consumed.
    size_t at = m_At + 1;
    const size_t wordStart = at;
    while (at < m_Length && (IsLower(m_Text[at]) || m_Text[at] == '*' || m_Text[at] == '\''))
        ++at;
    const std::string_view word(m_Text + wordStart, at - wordStart);
    const size_t numberStart = at;
    while (at < m_Length && ((m_Text[at] >= '0' && m_Text[at] <= '9') || m_Text[at] == '-'))
        ++at;
    const std::string_view digits(m_Text + numberStart, at - numberStart);
    if (at < m_Length && m_Text[at] == ' ')
        ++at;
    m_At = at;

    const int32_t number = ReadControlNumber(digits);
    ApplyControlWord(word, number, !digits.empty());
    // Cleared after the word is applied, because ApplyControlWord needs to know whether it opened
    // the group.
    m_FirstWord = false;

    // Binary data is counted, not delimited: it is passed over whole, so its
    // bytes are never read as text or control words.
    if (word == "bin" && number > 0)
        m_At += std::min(static_cast<size_t>(number), m_Length - m_At);
}

void RTF_READER::ApplyControlWord(std::string_view word, int32_t number, bool given)
{
    // The destination as it was before this word; the tests below rely on it even where a branch
    // changes the state. Words matched by none of the branches reach ReadPictureWord while a
    // picture is read and are ignored elsewhere.
    const int32_t destination = m_State.destination;
    if (word == "rtf")
        m_State.destination = RTF_BODY;
    else if (word == "fonttbl")
        m_State.destination = RTF_FONT_TABLE;
    else if (word == "colortbl")
        m_State.destination = RTF_COLOUR_TABLE;
    else if (word == "f")
    {
        // Inside the font table this word defines a font; elsewhere it selects one. Ending the
        // name first covers an entry that had no closing semicolon.
        if (destination == RTF_FONT_TABLE || destination == RTF_FONT_ENTRY)
        {
            EndFontName();
            m_State.destination = RTF_FONT_ENTRY;
            if (m_FontTable.size() >= MAX_FONTS)
            {
                // With no entry to write to, the name and family words that follow are dropped
                // instead of changing the previous font.
                m_FontEntry = nullptr;
                return;
            }
            auto font = HYPERTEXT_REF<HYPERTEXT_FONT>::Adopting(new HYPERTEXT_FONT);
            font->m_Size = m_State.size;
            font->m_Colour = m_State.colour;
            AddFontTableEntry(m_FontTable, number, font.Get());
            m_FontByNumber.emplace(number, font.Get());
            m_FontEntry = font.Get();
            SetCurrentFont(m_FontEntry);
        }
        else
        {
            SetCurrentFont(FindFont(number));
            // Kept even if the number is unknown, because CloseGroup looks the font up again by
            // it.
            m_State.fontNumber = number;
        }
    }
    else if (word == "fswiss" || word == "froman" || word == "fdecor" || word == "fnil" || word == "fmodern" ||
             word == "fscript")
    {
        // Only while the entry is being defined: later it may be shared by runs.
        if (m_FontEntry && destination == RTF_FONT_ENTRY)
        {
            m_FontEntry->m_PitchAndFamily = word == "fswiss"   ? HYPERTEXT_FF_SWISS
                                            : word == "froman" ? HYPERTEXT_FF_ROMAN
                                            : word == "fdecor" ? HYPERTEXT_FF_DECORATIVE
                                            : word == "fnil"   ? 0
                                            : word == "fmodern" ? HYPERTEXT_FF_MODERN
                                                                : HYPERTEXT_FF_SCRIPT;
        }
    }
    else if (word == "fcharset")
    {
        if (m_FontEntry && destination == RTF_FONT_ENTRY)
            m_FontEntry->m_CharSet = number;
    }
    else if (word == "fs")
    {
        // Sizes come in half points: 24 gives 12 points, and 25 is cut to 12 as well. A value of 1
        // halves to 0 and becomes 10 points, while 9999 is held to 1638.
        const int32_t size = number / 2;
        m_State.size = size <= 0 ? DEFAULT_FONT_SIZE : std::min(size, MAX_FONT_SIZE);
    }
    else if (word == "red")
        m_PendingColour = (m_PendingColour & 0xFFFF00u) | (static_cast<uint32_t>(number) & 0xFFu);
    else if (word == "green")
        m_PendingColour = (m_PendingColour & 0xFF00FFu) | (static_cast<uint32_t>(number) & 0xFFu) << 8;
    else if (word == "blue")
        m_PendingColour = (m_PendingColour & 0x00FFFFu) | (static_cast<uint32_t>(number) & 0xFFu) << 16;
    else if (word == "cf")
        m_State.colour = GetColour(number);
    else if (word == "par")
    {
        // Paragraphs, alignments and quotes belong to the body: a skipped
        // group or a table says nothing about the document.
        if (destination == RTF_BODY && m_Font)
        {
            // The break takes the current attributes, so its height fits the text around it. The
            // run is closed before the break is appended, which gives the last word its width.
            UpdateCurrentFont();
            CloseRun();
            AppendBreak(HT_BREAK_PARAGRAPH);
        }
    }
    else if (word.starts_with("ql") || word.starts_with("qr") || word.starts_with("qc"))
    {
        if (destination == RTF_BODY)
        {
            // The word before the change is measured and finished, so the alignment follows it in
            // the list.
            CloseRun();
            AppendAlignment(word[1] == 'l' ? HT_ALIGN_LEFT : word[1] == 'r' ? HT_ALIGN_RIGHT : HT_ALIGN_CENTRE);
        }
    }
    else if (word == "lquote" || word == "rquote")
    {
        if (destination == RTF_BODY)
            BodyCharacter('\'', true);
    }
    else if (word == "b")
        m_State.bold = given && number == 0 ? 0 : 1;
    else if (word == "i")
        m_State.italic = given && number == 0 ? 0 : 1;
    else if (word == "ul")
        m_State.underline = given && number == 0 ? 0 : 1;
    else if (word == "ulnone")
        m_State.underline = 0;
    else if (word == "pard")
    {
        // Resets the style and takes the first table colour; the font number and the size stay as
        // they are.
        m_State.bold = 0;
        m_State.italic = 0;
        m_State.underline = 0;
        m_State.colour = GetColour(0);
    }
    else if (word == "pict" && m_FirstWord)
    {
        // Tested by its place in the group and not by the destination, so a picture nested in a
        // skipped group is still read.
        if (m_PicturesAllowed)
        {
            m_State.destination = RTF_PICTURE;
            m_Picture.Reset();
        }
        else
        {
            // The whole group is passed over, and with it the one plain blank that follows.
            m_State.destination = RTF_SKIPPED;
            m_SkipNextSpace = true;
        }
    }
    else if ((word == "*" || word == "stylesheet") && m_FirstWord)
        m_State.destination = RTF_SKIPPED;
    else if (destination == RTF_PICTURE)
        ReadPictureWord(word, number);
}

void RTF_READER::ReadPictureWord(std::string_view word, int32_t number)
{
    // The order is part of the meaning: an index into this list plus RTF_PICTURE_MACPICT gives the
    // kind, so the names must follow the order of those constants.
    static constexpr std::string_view KINDS[] = {"macpict",  "pmmetafile", "wmetafile", "bm",      "dibitmap",
                                                 "wbitmap",  "emfblip",    "pngblip",   "jpegblip", "shppict",
                                                 "nonshppict"};
    // A kind counts only after the group's first word, which is normally the one that opened the
    // picture.
    if (!m_FirstWord)
    {
        for (size_t kind = 0; kind < std::size(KINDS); ++kind)
        {
            if (word == KINDS[kind])
            {
                m_Picture.m_Kind = static_cast<int32_t>(kind) + RTF_PICTURE_MACPICT;
                // Here the number is the mapping mode, so "\wmetafile8" gives 8; for the other
                // kinds it is ignored.
                if (m_Picture.m_Kind == RTF_PICTURE_WMETAFILE)
                    m_Picture.m_MappingMode = number;
                return;
            }
        }
    }
    // These values are stored unchecked. The decoders test the sizes they use, and MakeData tests
    // the expanded size.
    if (word == "picw")
        m_Picture.m_Width = number;
    else if (word == "pich")
        m_Picture.m_Height = number;
    else if (word == "picwgoal")
        m_Picture.m_GoalWidth = number;
    else if (word == "pichgoal")
        m_Picture.m_GoalHeight = number;
    else if (word == "picscalex")
        m_Picture.m_ScaleX = number;
    else if (word == "picscaley")
        m_Picture.m_ScaleY = number;
    else if (word == "wbmbitspixel")
        m_Picture.m_BitsPerPixel = number;
    else if (word == "wbmwidthbytes")
        m_Picture.m_BytesPerRow = number;
    else if (word == "wbmplanes")
        m_Picture.m_Planes = number;
    else if (word == "bin")
        m_Picture.m_Binary = 1;
    else if (word == "uue")
        m_SixBitLength = number;
    else if (word == "zip")
    {
        m_Picture.m_Compressed = 1;
        m_Picture.m_ExpandedSize = number;
    }
}

void RTF_READER::TextCharacter(uint8_t character, bool literal)
{
    // One character goes where the group's destination says. Outside the document, between font
    // entries and in skipped groups it is dropped.
    switch (m_State.destination)
    {
    case RTF_BODY:
        BodyCharacter(character, literal);
        break;
    case RTF_FONT_ENTRY:
        if (character == ';')
            EndFontName();
        else if (m_FontName.size() < 256)
            m_FontName += static_cast<char>(character);
        break;
    case RTF_COLOUR_TABLE:
        if (character == ';')
        {
            // Each semicolon ends one colour, so a table starting with a bare semicolon gets 0 as
            // its first entry. Once the table is full further colours are dropped, but the pending
            // one is still cleared.
            if (m_Colours.size() < MAX_COLOURS)
                m_Colours.push_back(m_PendingColour);
            m_PendingColour = 0;
        }
        break;
    default:
        break;
    }
}

void RTF_READER::BodyCharacter(uint8_t character, bool literal)
{
    if (!m_Font)
        return;
    // Comes before the font comparison below, since it may replace m_Font and close the run.
    UpdateCurrentFont();
    if (character == ' ' && !literal)
    {
        // A plain blank becomes an element of its own, so runs hold single words and lines can
        // break between them. An escaped blank arrives as literal and stays inside its word.
        if (m_SkipNextSpace)
        {
            m_SkipNextSpace = false;
            return;
        }
        CloseRun();
        AppendBreak(HT_BREAK_BLANK);
        return;
    }
    // Control characters have no glyph; plain text drops them too.
    if (character < 32)
        return;
    // A group may end and give back a font of the same attributes: the run
    // of the inner font ends there all the same.
    if (m_Run && m_Run->GetFont() != m_Font.Get())
        CloseRun();
    if (!m_Run)
    {
        // The height is known from the font at once; the width has to wait for CloseRun, when the
        // whole word is there.
        const FONT_METRICS& metrics = MetricsOf(m_Font.Get());
        auto run = std::make_unique<HYPERTEXT_TEXT_RUN>();
        run->SetFont(m_Font.Get());
        run->m_Ascent = metrics.ascent;
        run->m_Descent = metrics.descent;
        // Taken before the run is moved into the list, which then owns it.
        m_Run = run.get();
        m_Result->push_back(std::move(run));
    }
    m_Run->m_Text += static_cast<char>(character);
}

void RTF_READER::EndFontName()
{
    // Reached by a semicolon, a new font word and either brace. The name is emptied afterwards, so
    // a second call leaves the face as it is.
    if (!m_FontName.empty() && m_FontEntry)
        m_FontEntry->m_FaceName = CapitaliseWords(m_FontName);
    m_FontName.clear();
}

// Collects one stretch of picture data and decodes it at once, without waiting for the group to
// end. The kind, sizes and compression must therefore stand before the data.
void RTF_READER::ReadPictureText()
{
    bool decode = false;
    if (m_Picture.m_Kind == RTF_PICTURE_BM && m_SixBitLength > 0)
    {
        // Six-bit text uses every character from the blank to '_': it is
        // counted, not delimited.
        const size_t wanted = static_cast<size_t>(m_SixBitLength);
        const size_t taken = std::min(wanted, m_Length - m_At);
        for (size_t i = 0; i < taken; ++i)
            m_Picture.AppendCharacter(m_Text[m_At + i]);
        m_At += taken;
        // Fewer characters than announced: the mark makes MakeData refuse the picture rather than
        // decode a part of it.
        if (taken < wanted)
            m_Picture.m_TextOverflow = true;
        decode = true;
    }
    else if (!m_Picture.m_Binary && IsLetterOrDigit(m_Text[m_At]))
    {
        // Hexadecimal text may run over several lines, but a blank, brace or backslash ends it.
        // Letters beyond f are collected too, and HexDecode then rejects the whole text.
        // Characters over the size limit are still consumed, so the rest is not taken for a second
        // picture.
        while (m_At < m_Length)
        {
            const char c = m_Text[m_At];
            if (IsLetterOrDigit(c))
                m_Picture.AppendCharacter(c);
            else if (c != '\r' && c != '\n')
                break;
            ++m_At;
        }
        decode = true;
    }
    else
    {
        // Anything else in a picture group is passed over one character at a time.
        ++m_At;
    }
    if (decode)
        DecodePicture();
}

void RTF_READER::DecodePicture()
{
    if (m_Picture.Decode())
    {
        // Finishes the word before the picture, so the picture comes after it in the list.
        CloseRun();
        if (m_PicturesAllowed)
            m_Result->push_back(std::move(m_Picture.m_Picture));
        else
            m_SkipNextSpace = true;
    }
    else
    {
        m_SkipNextSpace = true;
    }
    // Runs after the picture has been moved out, as Reset drops whatever m_Picture still holds.
    // Data later in the same group starts from the default kind and sizes.
    m_Picture.Reset();
}

HYPERTEXT_FONT* RTF_READER::FindFont(int32_t number) const
{
    // With no table every number gives the default font. With one, an unknown number gives null,
    // which the loop in Read answers with font 0.
    if (m_FontTable.empty())
        return m_DefaultFont.Get();
    const auto found = m_FontByNumber.find(number);
    return found == m_FontByNumber.end() ? nullptr : found->second;
}

void RTF_READER::SetCurrentFont(HYPERTEXT_FONT* font)
{
    // Sets the font and its base together. Bold, size, colour and the rest are not applied here
    // but by UpdateCurrentFont.
    m_Font.Share(font);
    m_FontBase = font;
}

void RTF_READER::UpdateCurrentFont()
{
    // Brings m_Font in line with the group's attributes before something is added to the text. The
    // caller has checked that there is a font.
    HYPERTEXT_FONT& font = *m_Font;
    if (font.m_Bold == m_State.bold && font.m_Italic == m_State.italic && font.m_Underline == m_State.underline &&
        font.m_Size == m_State.size && font.m_Colour == m_State.colour)
        return;
    // Keyed by the table font and not by the current copy, so switching from bold to italic and
    // back finds the same bold copy again.
    const VARIANT_KEY key{m_FontBase, m_State.bold, m_State.italic, m_State.underline, m_State.size, m_State.colour};
    const auto found = m_Variants.find(key);
    if (found != m_Variants.end())
        m_Font.Share(found->second.Get());
    else
    {
        // The current font may itself be a formatted copy, but copies of one base differ just in
        // the five attributes overwritten here, so face and character set come out the same.
        auto copy = HYPERTEXT_REF<HYPERTEXT_FONT>::Adopting(new HYPERTEXT_FONT(font));
        copy->m_Bold = m_State.bold;
        copy->m_Italic = m_State.italic;
        copy->m_Underline = m_State.underline;
        copy->m_Size = m_State.size;
        copy->m_Colour = m_State.colour;
        // Once the cache is full a new copy is still made and used, but not remembered.
        if (m_FontBase && m_Variants.size() < MAX_CACHED_FONTS)
            m_Variants.emplace(key, copy);
        m_Font = std::move(copy);
    }
    // The open run holds its own font, so it is measured with the old one although m_Font has
    // already changed.
    CloseRun();
}

void RTF_READER::CloseRun()
{
    // With no open run there is nothing to do, so callers need not check first.
    if (!m_Run)
        return;
    m_Run->m_Width = MeasureWord(m_Run->m_Text, m_Run->GetFont());
    m_Run = nullptr;
}

void RTF_READER::AppendBreak(int32_t kind)
{
    // The caller has closed the run and made sure that m_Font is set. A paragraph break also gets
    // the width of a blank.
    const FONT_METRICS& metrics = MetricsOf(m_Font.Get());
    auto element = std::make_unique<HYPERTEXT_BREAK>();
    element->SetKind(kind);
    element->SetFont(m_Font.Get());
    element->SetWidth(metrics.blank);
    element->SetAscent(metrics.ascent);
    element->SetDescent(metrics.descent);
    m_Result->push_back(std::move(element));
}

void RTF_READER::AppendAlignment(int32_t value)
{
    auto element = std::make_unique<HYPERTEXT_ALIGNMENT>();
    element->m_Value = value;
    m_Result->push_back(std::move(element));
}

COLORREF RTF_READER::GetColour(int32_t index) const
{
    if (m_Colours.empty())
        return 0;
    // An index out of range takes the nearest colour: of three colours, 7 gives the third and -1
    // the first. An empty table gives black.
    const size_t at = static_cast<size_t>(std::clamp<int64_t>(index, 0, int64_t(m_Colours.size()) - 1));
    return m_Colours[at];
}

const RTF_READER::FONT_METRICS& RTF_READER::MetricsOf(HYPERTEXT_FONT* font)
{
    // The reference returned stays valid until a later call empties the full cache, so use it at
    // once and do not store it.
    if (m_LastMetrics && m_LastMetrics->font.Get() == font)
        return *m_LastMetrics;
    const auto found = m_MetricsByFont.find(font);
    if (found != m_MetricsByFont.end())
    {
        m_LastMetrics = &found->second;
        return found->second;
    }
    if (m_MetricsByFont.size() >= MAX_CACHED_FONTS)
    {
        // The three go together: m_LastMetrics points into the map, and the widths are keyed by
        // addresses that the map's references keep from being reused.
        m_LastMetrics = nullptr;
        m_Widths.clear();
        m_MetricsByFont.clear();
    }
    // Each entry holds its font, so the key cannot be reused by another.
    FONT_METRICS& metrics = m_MetricsByFont[font];
    metrics.font.Share(font);
    metrics.ascent = m_View.GetFontAscent(*font);
    metrics.descent = m_View.GetFontDescent(*font);
    metrics.blank = m_View.MeasureText(" ", *font);
    m_LastMetrics = &metrics;
    return metrics;
}

int32_t RTF_READER::MeasureWord(const std::string& word, HYPERTEXT_FONT* font)
{
    if (word.size() > MAX_CACHED_WORD)
        return m_View.MeasureText(word, *font);
    MetricsOf(font); // holds the font while its widths are kept
    // The address has a fixed length, so joining it to the word cannot make two different pairs
    // look alike.
    std::string key(reinterpret_cast<const char*>(&font), sizeof(font));
    key += word;
    const auto found = m_Widths.find(key);
    if (found != m_Widths.end())
        return found->second;
    const int32_t width = m_View.MeasureText(word, *font);
    // When the store is full the words already in it are still found; new ones are measured each
    // time.
    if (m_Widths.size() < MAX_CACHED_WIDTHS)
        m_Widths.emplace(std::move(key), width);
    return width;
}
} // namespace

// ---------------------------------------------------------------------------
// Hexadecimal text

int HexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    // Digits give 0 to 15, in either case of letter; -1 marks any other character, so callers test
    // for a negative value.
    return -1;
}

std::unique_ptr<uint8_t[]> HexDecode(const char* text, size_t count)
{
    // An odd count cannot be split into byte pairs, so it is refused like an empty text.
    if (!text || count == 0 || count % 2 != 0)
        return nullptr;
    // One byte more than the data needs, set to zero at the end and not counted: "4A6f" gives 4A,
    // 6F and the zero.
    std::unique_ptr<uint8_t[]> bytes(new (std::nothrow) uint8_t[count / 2 + 1]);
    if (!bytes)
        return nullptr;
    for (size_t i = 0; i < count; i += 2)
    {
        const int high = HexDigit(text[i]);
        // One wrong character rejects the whole text; no partial result is returned.
        if (high < 0)
            return nullptr;
        const int low = HexDigit(text[i + 1]);
        if (low < 0)
            return nullptr;
        bytes[i / 2] = static_cast<uint8_t>(high << 4 | low);
    }
    bytes[count / 2] = 0;
    return bytes;
}

// ---------------------------------------------------------------------------
// The picture being read

bool RTF_PICTURE_STATE::AppendCharacter(char character)
{
    if (m_Text.size() >= RTF_MAX_PICTURE_TEXT)
    {
        // The mark outlasts this call and makes MakeData refuse the text, so a picture that was
        // cut off is not decoded.
        m_TextOverflow = true;
        return false;
    }
    // 4096 at first, then doubling as the text fills.
    if (m_Text.capacity() < 4096)
        m_Text.reserve(4096);
    else if (m_Text.size() + 1 >= m_Text.capacity())
        m_Text.reserve(std::min(m_Text.capacity() * 2, RTF_MAX_PICTURE_TEXT + 1));
    m_Text += character;
    return true;
}

void RTF_PICTURE_STATE::Reset()
{
    // The default kind is one Decode makes no picture from, so a picture group that names no kind
    // shows nothing.
    m_Kind = RTF_PICTURE_WBITMAP;
    m_MappingMode = MM_TEXT;
    m_Width = 0;
    m_Height = 0;
    m_GoalWidth = 0;
    m_GoalHeight = 0;
    m_ScaleX = 100;
    m_ScaleY = 100;
    m_Binary = 0;
    m_Compressed = 0;
    m_ExpandedSize = 0;
    // Swapping with an empty vector gives the memory back, which clearing would not; the text
    // below is treated the same way.
    std::vector<uint8_t>().swap(m_Data);
    m_Planes = 1;
    m_BitsPerPixel = 24;
    m_BytesPerRow = 0;
    std::string().swap(m_Text);
    m_TextOverflow = false;
    m_Picture.reset();
}

// Turns the collected text into bytes and expands them if they were compressed. False means there
// is nothing to decode.
bool RTF_PICTURE_STATE::MakeData()
{
    m_Data.clear();
    if (m_TextOverflow || m_Text.empty())
        return false;
    // Two kinds come as hexadecimal and one as six-bit text. The remaining kinds leave the data
    // empty and fail at the test below.
    if (m_Kind == RTF_PICTURE_WMETAFILE || m_Kind == RTF_PICTURE_WBITMAP)
    {
        std::unique_ptr<uint8_t[]> bytes = HexDecode(m_Text.data(), m_Text.size());
        if (!bytes)
            return false;
        m_Data.assign(bytes.get(), bytes.get() + m_Text.size() / 2);
    }
    else if (m_Kind == RTF_PICTURE_BM)
    {
        uint8_t* bytes = DecodeSixBitText(m_Text.data(), m_Text.size());
        if (!bytes)
            return false;
        m_Data.assign(bytes, bytes + GetSixBitDataLength(m_Text.size()));
        // The buffer is released with free and not delete, as is the expanded one further down.
        std::free(bytes);
    }
    if (m_Data.empty())
        return false;

    if (m_Compressed)
    {
        // The claimed size is checked before anything of that size is made.
        if (m_ExpandedSize <= 0 || m_ExpandedSize > RTF_MAX_EXPANDED_SIZE)
            return false;
        // Passed by address, so the length used below is the value left after expanding, which may
        // differ from the claimed size.
        size_t size = static_cast<size_t>(m_ExpandedSize);
        uint8_t* expanded = UncompressBuffer(m_Data.data(), m_Data.size(), &size);
        if (!expanded)
            return false;
        m_Data.assign(expanded, expanded + size);
        std::free(expanded);
    }
    return !m_Data.empty();
}

bool RTF_PICTURE_STATE::Decode()
{
    // On success the picture is left in m_Picture for the caller to take. On failure the whole
    // state goes back to its defaults, kind and sizes included.
    m_Picture.reset();
    bool made = false;
    if (MakeData())
    {
        if (m_Kind == RTF_PICTURE_WMETAFILE)
            made = DecodeMetafile();
        else if (m_Kind == RTF_PICTURE_BM)
            made = DecodeBm();
        // Windows bitmaps and every other kind give no picture.
    }
    if (!made)
        Reset();
    return made;
}

bool RTF_PICTURE_STATE::DecodeMetafile()
{
    // Used when no screen context can be had.
    int32_t pixelsX = 72;
    int32_t pixelsY = 72;
    if (HDC screen = GetDC(nullptr))
    {
        pixelsX = GetDeviceCaps(screen, LOGPIXELSX);
        pixelsY = GetDeviceCaps(screen, LOGPIXELSY);
        ::ReleaseDC(nullptr, screen);
    }
    // Hundredths of a millimetre to pixels, truncated; exact integer
    // arithmetic, so a width of one inch is exactly the pixels of an inch.
    const int64_t width = int64_t{m_Width} * pixelsX / 2540;
    const int64_t height = int64_t{m_Height} * pixelsY / 2540;
    // A picture without a size or with a side over the limit is refused before a surface of that
    // size is made. The data length must fit the 32-bit count GDI takes.
    if (width <= 0 || height <= 0 || width > RTF_MAX_PICTURE_SIDE || height > RTF_MAX_PICTURE_SIDE ||
        m_Data.size() > UINT32_MAX)
        return false;

    HMETAFILE metafile = SetMetaFileBitsEx(static_cast<UINT>(m_Data.size()), m_Data.data());
    if (!metafile)
        return false;
    bool made = false;
    SURFACE surface;
    HDC context = nullptr;
    // The conditions run in order, each needing the one before. The white fill gives a ground to
    // metafiles that do not paint one.
    if (surface.Create(SURFACE_FORMAT_24, static_cast<int32_t>(width), static_cast<int32_t>(height)) == 1 &&
        surface.FillRect(0, 0xFFFFFF, 0, 0, -1, -1) && SUCCEEDED(surface.m_Surface->GetDC(&context)) && context)
    {
        // The picture's window is fitted onto the whole surface: the viewport
        // extent is the surface's size.
        const METAFILEPICT picture = {m_MappingMode, static_cast<LONG>(width), static_cast<LONG>(height), metafile};
        // The old format is converted to an enhanced metafile, which can be played into a given
        // rectangle.
        HENHMETAFILE fitted =
            SetWinMetaFileBits(static_cast<UINT>(m_Data.size()), m_Data.data(), context, &picture);
        SetStretchBltMode(context, COLORONCOLOR);
        SetStretchBltMode(context, HALFTONE);
        // The far edges are the last pixels, 0 to 95 for a width of 96.
        const RECT rectangle = {0, 0, static_cast<LONG>(width) - 1, static_cast<LONG>(height) - 1};
        const bool played = fitted && PlayEnhMetaFile(context, fitted, &rectangle);
        if (fitted)
            DeleteEnhMetaFile(fitted);
        // The context goes back before LoadFromSurface reads the surface.
        surface.m_Surface->ReleaseDC(context);
        if (played)
        {
            auto element = std::make_unique<HYPERTEXT_PICTURE>();
            if (element->LoadFromSurface(&surface, ""))
            {
                m_Picture = std::move(element);
                made = true;
            }
        }
    }
    // Every path on which the metafile was made comes through here, so the surface and the handle
    // are released whether or not a picture came out.
    surface.Release();
    DeleteMetaFile(metafile);
    return made;
}

bool RTF_PICTURE_STATE::DecodeBm()
{
    // The bytes are put into a memory stream so that the ordinary bitmap loader can read them. A
    // short write counts as failure.
    MEMORY_STREAM stream;
    if (!stream.Create("image.bm"))
        return false;
    const auto size = static_cast<int64_t>(m_Data.size());
    if (stream.Write(m_Data.data(), size) != size)
        return false;
    stream.Close();
    SURFACE surface;
    if (surface.LoadBitmapFromStream(0, &stream, "image.bm") != 1)
        return false;
    auto element = std::make_unique<HYPERTEXT_PICTURE>();
    const bool loaded = element->LoadFromSurface(&surface, "");
    surface.Release();
    if (!loaded)
        return false;
    // Goal sizes of this form are pixels.
    if (m_GoalWidth > 0 && m_GoalWidth <= RTF_MAX_PICTURE_SIDE)
        element->m_Width = m_GoalWidth;
    if (m_GoalHeight > 0 && m_GoalHeight <= RTF_MAX_PICTURE_SIDE)
        element->m_Height = m_GoalHeight;
    m_Picture = std::move(element);
    return true;
}

// ---------------------------------------------------------------------------

std::unique_ptr<HYPERTEXT_ELEMENT_LIST> ReadRtf(HYPERTEXT_VIEW* view, const char* text)
{
    // Null stands for a missing argument or lack of memory; a text that yields no elements gives
    // an empty list instead.
    if (!view || !text)
        return nullptr;
    try
    {
        // Made for one text: Read gives its list away, so a reader is not used twice.
        RTF_READER reader(*view, text);
        return reader.Read();
    }
    catch (const std::bad_alloc&)
    {
        // Whatever was made goes with the reader.
        return nullptr;
    }
}

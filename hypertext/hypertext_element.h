#pragma once
// The nodes of a hypertext document: words as text runs, blanks, paragraph
// ends and rules as breaks, pictures, alignment markers (also named anchors)
// and tables. Each takes character positions: a run one per character, a
// table those of its cells, every other element exactly one.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "hypertext/hypertext_object.h"
#include "platform/window/clipboard.h" // HGLOBAL

class ARCHIVE_FILE;
class SURFACE;

enum HYPERTEXT_ELEMENT_TYPE : int32_t
{
    HT_TEXT_RUN = 1,
    HT_PICTURE = 2,
    HT_BREAK = 3,
    HT_ALIGNMENT = 4,
    HT_TABLE = 5,
};

// Kinds of break.
enum HYPERTEXT_BREAK_KIND : int32_t
{
    HT_BREAK_BLANK = 0,
    HT_BREAK_PARAGRAPH = 1,
    HT_BREAK_RULE = 2,
};

// Values of alignment elements.
enum HYPERTEXT_ALIGNMENT_VALUE : int32_t
{
    HT_ALIGN_ANCHOR = 0,
    HT_ALIGN_LEFT = 1,
    HT_ALIGN_RIGHT = 2,
    HT_ALIGN_CENTRE = 3,
    HT_ALIGN_HEADING = 7,
};

class HYPERTEXT_ELEMENT
{
public:
    HYPERTEXT_ELEMENT& operator=(const HYPERTEXT_ELEMENT&) = delete;
    virtual ~HYPERTEXT_ELEMENT() = default;

    virtual int32_t GetType() const = 0;
    virtual void SetPosition(int32_t position) { m_Position = position; }
    virtual int32_t GetPosition() const { return m_Position; }
    virtual void SetRelativePosition(int32_t position) { m_RelativePosition = position; }
    virtual int32_t GetRelativePosition() const { return m_RelativePosition; }
    virtual int32_t GetWidth() const { return 0; }
    virtual int32_t GetHeight() const { return 0; }
    virtual int32_t GetAscent() const { return 0; }
    virtual int32_t GetDescent() const { return 0; }
    // One shared empty text unless the element links somewhere.
    virtual const std::string& GetLinkTarget() const;
    virtual int32_t GetLength() const { return 0; }

    // Assigned by the document; never copied.
    int32_t m_Index = 0;
    int32_t m_Ordinal = 0;
    int32_t m_Position = 0;
    int32_t m_RelativePosition = 0;
    // Where the element was last drawn, in surface pixels.
    int32_t m_X = 0;
    int32_t m_Y = 0;

protected:
    HYPERTEXT_ELEMENT() = default;
    // The document's numbers start again at 0 in a copy.
    HYPERTEXT_ELEMENT(const HYPERTEXT_ELEMENT&) {}
};

// The shared empty text of elements without a link.
const std::string& HypertextEmptyText();

using HYPERTEXT_ELEMENT_LIST = std::vector<std::unique_ptr<HYPERTEXT_ELEMENT>>;

class HYPERTEXT_TEXT_RUN : public HYPERTEXT_ELEMENT
{
public:
    HYPERTEXT_TEXT_RUN() = default;
    HYPERTEXT_TEXT_RUN(const HYPERTEXT_TEXT_RUN& source);

    int32_t GetType() const override { return HT_TEXT_RUN; }
    int32_t GetWidth() const override { return m_Width; }
    int32_t GetHeight() const override { return m_Ascent + m_Descent; }
    int32_t GetAscent() const override { return m_Ascent; }
    int32_t GetDescent() const override { return m_Descent; }
    const std::string& GetLinkTarget() const override { return m_LinkTarget; }
    int32_t GetLength() const override { return static_cast<int32_t>(m_Text.size()); }

    HYPERTEXT_FONT* GetFont() const { return m_Font.Get(); }
    // Adds a reference to the new font, releases the old one.
    void SetFont(HYPERTEXT_FONT* font) { m_Font.Share(font); }

    std::string m_Text;
    std::string m_LinkTarget;
    HYPERTEXT_REF<HYPERTEXT_FONT> m_Font;
    int32_t m_Width = 0;
    int32_t m_Ascent = 0;
    int32_t m_Descent = 0;
};

// The pixels of a picture, shared by every picture showing the same file: a
// packed 24-bit DIB (header, then the rows) in global memory.
class HYPERTEXT_DIB : public HYPERTEXT_OBJECT
{
public:
    HYPERTEXT_DIB() = default;
    HYPERTEXT_DIB(const HYPERTEXT_DIB&) = delete;
    ~HYPERTEXT_DIB() override;

    // By the name's type through the picture dispatch; when the file cannot be
    // read, the archive's entry of the bare file name. The name is kept whole.
    bool LoadFromFile(const char* name, ARCHIVE_FILE* archive);
    bool LoadFromSurface(SURFACE* surface, const char* name);

    HGLOBAL GetDib() const { return m_Data; }
    int32_t GetWidth() const { return m_Width; }
    int32_t GetHeight() const { return m_Height; }
    const std::string& GetName() const { return m_Name; }

private:
    // No data, an empty name, 0 x 0.
    void Free();

    HGLOBAL m_Data = nullptr;
    std::string m_Name;
    int32_t m_Width = 0;
    int32_t m_Height = 0;
};

class HYPERTEXT_PICTURE : public HYPERTEXT_ELEMENT
{
public:
    HYPERTEXT_PICTURE() = default;
    HYPERTEXT_PICTURE(const HYPERTEXT_PICTURE& source);

    int32_t GetType() const override { return HT_PICTURE; }
    int32_t GetWidth() const override { return m_Width; }
    int32_t GetHeight() const override { return m_Height; }
    int32_t GetAscent() const override { return m_Height; }
    const std::string& GetLinkTarget() const override { return m_LinkTarget; }
    int32_t GetLength() const override { return 1; }

    HYPERTEXT_DIB* GetDib() const { return m_Data.Get(); }
    // Holds the data (may be null); a picture with data takes its size.
    void SetDib(HYPERTEXT_DIB* data);
    // New data from the surface or the file under the name; on success the
    // picture takes its size, on failure it has no data.
    bool LoadFromSurface(SURFACE* surface, const char* name);
    bool LoadFromFile(const char* name, ARCHIVE_FILE* archive);

    HYPERTEXT_REF<HYPERTEXT_DIB> m_Data;
    std::string m_LinkTarget;
    int32_t m_Width = 0;
    int32_t m_Height = 0;
};

class HYPERTEXT_BREAK : public HYPERTEXT_ELEMENT
{
public:
    HYPERTEXT_BREAK() = default;
    HYPERTEXT_BREAK(const HYPERTEXT_BREAK& source);

    int32_t GetType() const override { return HT_BREAK; }
    int32_t GetWidth() const override { return m_Width; }
    int32_t GetHeight() const override { return m_Ascent + m_Descent; }
    int32_t GetAscent() const override { return m_Ascent; }
    int32_t GetDescent() const override { return m_Descent; }
    const std::string& GetLinkTarget() const override { return m_LinkTarget; }
    int32_t GetLength() const override { return 1; }

    int32_t GetKind() const { return m_Kind; }
    void SetKind(int32_t kind) { m_Kind = kind; }
    HYPERTEXT_FONT* GetFont() const { return m_Font.Get(); }
    void SetFont(HYPERTEXT_FONT* font) { m_Font.Share(font); }
    void SetWidth(int32_t width) { m_Width = width; }
    void SetAscent(int32_t ascent) { m_Ascent = ascent; }
    void SetDescent(int32_t descent) { m_Descent = descent; }
    void SetLinkTarget(const std::string& target) { m_LinkTarget = target; }

    int32_t m_Kind = HT_BREAK_BLANK;
    HYPERTEXT_REF<HYPERTEXT_FONT> m_Font;
    int32_t m_Width = 0; // one blank in the font
    int32_t m_Ascent = 0;
    int32_t m_Descent = 0;
    std::string m_LinkTarget;
};

class HYPERTEXT_ALIGNMENT : public HYPERTEXT_ELEMENT
{
public:
    HYPERTEXT_ALIGNMENT() = default;
    HYPERTEXT_ALIGNMENT(const HYPERTEXT_ALIGNMENT& source);

    int32_t GetType() const override { return HT_ALIGNMENT; }
    const std::string& GetLinkTarget() const override { return m_Text; }
    int32_t GetLength() const override { return 1; }

    int32_t m_Value = HT_ALIGN_ANCHOR;
    std::string m_Text; // an anchor's name
};

// The font of a text run or a break; null for every other element and null.
HYPERTEXT_FONT* GetHypertextElementFont(const HYPERTEXT_ELEMENT* element);

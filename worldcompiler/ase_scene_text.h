#pragma once
// The scene reader's steps over an ".ASE" scene's text, made for reading a
// whole level at once: the keyword test, the star search, and an index
// of the text's blocks and of the keywords its passes read, built in one
// pass over the text so that no block is scanned again for its end and the
// passes need not step over every keyword of the level.
//
// Each step gives exactly what its counterpart in core/ase_text.h gives.

#include <cstddef>
#include <cstring>
#include <string_view>
#include <vector>

#include "core/ase_text.h"

// Whether the word at `word` is `name`: reads no further than the first
// letter that differs, or one past the name.
inline bool IsAseKeywordAt(const char* word, std::string_view name)
{
    for (size_t i = 0; i < name.size(); ++i)
        if (word[i] != name[i])
            return false;
    return word[name.size()] == 0 || IsAseBlank(word[name.size()]);
}

// The blocks and keywords of one scene text (its `length` bytes, then a NUL).
class ASE_SCENE_INDEX
{
public:
    using KEYWORD_LIST = std::vector<std::string_view>;

    // Indexes the text; `first` and `second` name the keywords of the two
    // lists (without their "*").
    ASE_SCENE_INDEX(const char* text, size_t length, const KEYWORD_LIST& first, const KEYWORD_LIST& second);

    bool Covers(const char* p) const { return p >= m_Text && p <= m_End; }
    const char* GetTextEnd() const { return m_End; }
    // What FindAseBlockEnd gives for a position in the text: just after the
    // "}" that closes the first "{" at or after it, or null.
    const char* FindBlockEnd(const char* p) const;
    // The "*" of every keyword of the list, in text order; a "*" inside the
    // word of another keyword is listed too.
    const std::vector<const char*>& GetKeywordStars(int list) const { return m_Stars[list]; }

private:
    size_t FindFirstOpen(const char* p) const;

    const char* m_Text;
    const char* m_End;
    std::vector<const char*> m_Opens;
    std::vector<const char*> m_Ends; // in step; null: the block is not closed
    std::vector<const char*> m_Stars[2];
    mutable size_t m_Last = 0;
};

// Makes the index the one FindAseSceneIndex answers with while it lives:
// the scene reader's block readers take the text without the index.
class ASE_SCENE_INDEX_IN_USE
{
public:
    explicit ASE_SCENE_INDEX_IN_USE(const ASE_SCENE_INDEX& index);
    ~ASE_SCENE_INDEX_IN_USE();
    ASE_SCENE_INDEX_IN_USE(const ASE_SCENE_INDEX_IN_USE&) = delete;
    ASE_SCENE_INDEX_IN_USE& operator=(const ASE_SCENE_INDEX_IN_USE&) = delete;

private:
    const ASE_SCENE_INDEX* m_Previous;
};

// The index in use when it covers `p`, else null.
const ASE_SCENE_INDEX* FindAseSceneIndex(const char* p);
